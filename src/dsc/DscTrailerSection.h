#pragma once

#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

// Handler of the PreTrailer and Trailer states: the values the header
// deferred.  Returns 0, 1 or -1.
std::int32_t DscTrailerLine(DscDocument* document);

}  // namespace pdffilter
