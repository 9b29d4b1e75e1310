#pragma once

#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

// Closes the input and applies the end-of-document fix-ups: sections tile
// the file, the page count is reconciled, EPS constraints are checked, a
// default medium is chosen and every page gets a label.  Returns 0, 1 (a
// policy answer or an EPS check ended the fix-ups) or -1 (out of memory).
// Nothing is done after a scan that stopped.
std::int32_t DscFinish(DscDocument* document);

}  // namespace pdffilter
