#pragma once

#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

// Takes the next complete line from the buffer into line and lineLength and
// returns its length, or 0 when no complete line is buffered.  A CR that is
// the last buffered byte waits for the next byte (it may start a CR LF pair)
// unless the input is closed.  Skips the
// bytes and lines that "%%BeginData:" and "%%BeginBinary:" hide and counts
// nested documents.
std::uint32_t DscReadLine(DscDocument* document);

}  // namespace pdffilter
