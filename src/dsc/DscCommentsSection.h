#pragma once

#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

// Handler of the Comments state: reads one header line, or ends the header.
// Returns 0, 10 (the header ended; dispatch the line again) or -1.
std::int32_t DscCommentsLine(DscDocument* document);

// Copies the current line into lastKeyword (its first 256 bytes).
void DscKeepKeyword(DscDocument* document);

}  // namespace pdffilter
