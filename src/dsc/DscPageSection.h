#pragma once

#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

// Handler of the PrePage and Page states; returns 0, 1, 10 or -1.
std::int32_t DscPageLine(DscDocument* document);
// Reads a "%%Page:" line and appends the page; 0, 1 (stop) or -1.
std::int32_t DscNewPage(DscDocument* document);

}  // namespace pdffilter
