#pragma once

#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

// Handler of the PrePage and Page states.
DscLineResult DscPageLine(DscDocument* document);
// Reads a "%%Page:" line and appends the page.
DscLineResult DscNewPage(DscDocument* document);

}  // namespace pdffilter
