#pragma once

// Where a new file is written until it is complete.  A file named by a path
// is written beside its target and moved into its place in one step, so
// that a save that fails or is killed leaves the file that stood there (or
// none) and no partial one.  A host-managed file (a bare name) has no
// folder to write beside, and a folder may not take new files: then the
// new file is written to a temporary file and copied into the target once
// complete, so that only a failure of that copy can leave it partial.
//
// A staged file is named "~pdf<process id><number>.tmp" (each eight
// hexadecimal digits) and locked while it is written; it is forced to the
// disk before it is moved, and its folder after, so that after a power loss
// the name gives the old file or the whole new one.  A staged file left by
// a process that was killed is removed by a later save into its folder: one
// whose process is no longer running and which nobody holds locked.
#include <cstdint>

#include "base/HostKernel.h"
#include "base/Result.h"
#include "platform/FileSafety.h"
#include "platform/Platform.h"

namespace pdffilter {

struct NewFileTarget {
  bool open = false;
  bool copyIn = false;  // copied into the target rather than moved
  // The file that takes the new one's place: through symbolic links, so
  // that a link keeps pointing where it did.
  char16_t target[platform::kMaxPath] = {};
  char16_t staged[platform::kMaxPath] = {};
  platform::FileLock stagedLock;  // held while the staged file is written
};

// Creates the file the new file is written to and opens it for writing;
// kCannotCreate when no such file can be made.
Result openNewFileTarget(const char16_t* fileName, NewFileTarget& target, HostFile* file);

// With the staged file closed: puts it in the place of fileName
// (kCannotCreate when the move fails, kShortWrite when the copy into a
// host-managed file breaks off) and removes what is left of it.
Result completeNewFileTarget(const char16_t* fileName, NewFileTarget& target);

// With the staged file closed: removes it, leaving fileName as it was.
void discardNewFileTarget(NewFileTarget& target);

// Removes the staged files beside fileName (a path; nothing for a bare
// name) whose process is gone and which no one holds.
void removeAbandonedStagingFiles(const char16_t* fileName);

}  // namespace pdffilter
