#pragma once

#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

// Handler of the Comments state: reads one header line, or ends the header.
// kDscLineDone, kDscDispatchAgain (the header ended) or kDscNoMemory, which
// a policy stop also gives.
DscLineResult DscCommentsLine(DscDocument* document);

// Copies the current line into lastKeyword (its first 256 bytes).
void DscKeepKeyword(DscDocument* document);

}  // namespace pdffilter
