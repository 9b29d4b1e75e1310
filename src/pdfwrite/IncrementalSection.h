#pragma once

// Saves into a file the writer made earlier: reading the file back,
// checking the passwords of an encrypted one, and the sections appended to
// it.
#include <cstdint>

#include "base/Result.h"

namespace pdffilter {

struct PdfWriter;

// Checks that the open output is one of the writer's own files and reads
// back its page list, pageCount, previousXref, lastGroupBase and size.
// Refuses (before anything is written) a request whose passwords do not
// agree with whether the file is encrypted: kPasswordWrong for none on an
// encrypted file, kBadRequest for some on a plain one; and, with
// kBadRequest, a section the layout cannot hold.
Result readExistingFile(PdfWriter& writer);

// Opens the (closed) existing file with the document reader to check the
// passwords and then sets up the security handler.
Result checkPasswords(PdfWriter& writer, const char* userPassword, const char* ownerPassword, bool use128,
                      std::int32_t permissions);

// Appends the section that adds, inserts or replaces the page, as the
// writer's mode says.
Result writeIncrementalSection(PdfWriter& writer);

// After a failed request, with the file closed: takes back a section that
// was begun, so that the file is as it was before the request.
void undoIncrementalSection(PdfWriter& writer);

}  // namespace pdffilter
