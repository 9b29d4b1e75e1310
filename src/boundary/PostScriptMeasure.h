#pragma once

// The info request's measure of a PostScript or EPS file: page count and
// page size from the structuring comments at the start of the file (and in
// its trailer, when the header defers them there).
#include <cstdint>

#include "base/HostKernel.h"

namespace pdffilter {

// Sets pageCount, width, height, currentPage and format of the request's
// info record.  Never fails.
void measurePostScript(void* request, HostFile file);

}  // namespace pdffilter
