#pragma once

#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

// Handler of the PreTrailer and Trailer states: the values the header
// deferred.  Never kDscDispatchAgain.
DscLineResult DscTrailerLine(DscDocument* document);

}  // namespace pdffilter
