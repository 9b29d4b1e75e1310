#pragma once

#include <cstdint>

namespace pdffilter {

// Renders the requested page of a PostScript or EPS file into the host
// bitmap of the load request: the delivery result (1, or -29 when the host
// stopped it) or a result code.
std::int32_t renderPostScript(void* request);

}  // namespace pdffilter
