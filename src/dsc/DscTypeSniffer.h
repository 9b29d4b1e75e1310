#pragma once

#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

constexpr std::int32_t kDscNeedMoreData = -100;

// Looks at the first bytes of the input: Ctrl-D, a PJL prefix, the binary
// EPS header, "%PDF-" and the version line.  Returns kDscNeedMoreData, 0 (a
// PDF file), 1 (not DSC), 200 (DSC) or -1 (out of memory).
std::int32_t DscSniffType(DscDocument* document);

}  // namespace pdffilter
