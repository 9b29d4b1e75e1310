#include "pdfwrite/IncrementalSection.h"

#include "filter/ResultCodes.h"

namespace pdffilter {

// Saving into an existing file is not built yet: the set-up ends before
// anything is written, and the request fails without a code.
std::int32_t readExistingFile(PdfWriter&) { return kFailure; }

std::int32_t checkPasswords(PdfWriter&, const char*, const char*, bool, std::int32_t) { return kFailure; }

std::int32_t writeIncrementalSection(PdfWriter&) { return kFailure; }

}  // namespace pdffilter
