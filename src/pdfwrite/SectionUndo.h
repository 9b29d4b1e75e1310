#pragma once

// What a section appended to one of the writer's own files must put back
// when it cannot be finished: the file's length and the writer block's
// fields before it began.  Undone, the file is the one it was, with the
// pages it had, and it still passes the recorded-length check.
#include <cstdint>

#include "pdfwrite/WriterBlock.h"
#include "platform/FileSafety.h"

namespace pdffilter {

struct SectionUndo {
  bool armed = false;
  std::int32_t length = 0;
  std::int32_t previousXref = 0;  // where the file's last trailer points
  std::uint8_t fields[WriterBlock::kFieldsSize] = {};
};

// With the file closed, and still locked: writes the fields back and cuts
// the file to its length (through the lock's own opening).  A host-managed
// file (a bare name) cannot be cut: it keeps the section's tail, whose last
// bytes are overwritten in place with the end of the old trailer, so that
// readers still find the old file, and the block records the longer
// length, so that later requests take the file as it now is.
void undoSection(const char16_t* fileName, const SectionUndo& undo, platform::FileLock& lock);

}  // namespace pdffilter
