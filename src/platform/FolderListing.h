#pragma once

// Reading a folder's entries, for what the module builds from a folder's
// contents and must notice when they change.
#include <cstddef>
#include <cstdint>

namespace pdffilter::platform {

struct FolderEntry {
  const char* name;
  bool isFolder;
  std::uint64_t size;
  // In the system's own units; only compared for change.
  std::int64_t modified;
};

// Calls visit for every entry of a folder given by its byte path, "." and
// ".." left out, in the system's order, with symbolic links followed;
// entries that cannot be examined are skipped.  visit returns false to
// stop.  False when the folder cannot be read.
using FolderVisitor = bool (*)(const FolderEntry& entry, void* context);
bool listFolder(const char* bytePath, FolderVisitor visit, void* context);

// The byte path's file is a regular file of the calling user's own that no
// one else may write: what the module may trust when it finds a file it
// made earlier in a shared folder.
bool isOwnPrivateFile(const char* bytePath);

// Moves a finished file over another in one step (a file of the module's
// own in the temporary folder).
bool renameFile(const char* from, const char* to);

}  // namespace pdffilter::platform
