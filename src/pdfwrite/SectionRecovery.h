#pragma once

// The next request's view of a section that was cut short: a process killed
// in the middle of it, a crash, a full disk or a size limit leaves one of
// the writer's own files with the section's bytes (some of them, or all)
// past the length its writer block records, and the block as it was.  The
// block's fields are the section's commit: one write, after everything
// else of it is on the disk.  Until they name it, a section is not part of
// the file, and is rolled back.
#include "base/HostKernel.h"
#include "base/Result.h"
#include "pdfwrite/WriterBlock.h"
#include "platform/FileSafety.h"

namespace pdffilter {

class WriterOutput;

// The end of every section: the last guarded bytes out, the section forced
// to the disk, then the block's fields (these, with the file's length
// measured now) in one write, forced to the disk in turn.
Result commitSection(WriterOutput& out, platform::FileLock& lock, const WriterBlock& fields);

// With the file locked (the section may belong to no other writer still at
// work): rolls back a section that was cut short, so that the file is the
// complete one it was before it, which then passes verifyOwnFile.  The file
// is cut to its recorded length; where it cannot be cut (a file the host
// manages), its tail is made to end in the old trailer's end and the block
// records the longer length.  A file that is whole, or whose bytes past its
// recorded length are not such a section of the writer's, is left as it is
// (for verifyOwnFile to refuse).  kReadFailed or kShortWrite when the file
// cannot be read or rewritten; the position of the file is kept.
Result healInterruptedSection(HostFile file, platform::FileLock& lock);

}  // namespace pdffilter
