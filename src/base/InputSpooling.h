#pragma once

// Turning the host's file into a byte-text path that the reader and the
// interpreter can open: the file's own path, or a temporary copy.
#include <cstddef>
#include <cstdint>

#include "base/HostKernel.h"
#include "base/HostRecords.h"
#include "base/Result.h"

namespace pdffilter {

// Results of spoolInput besides the failure codes.
constexpr Result kSpoolCopied = kSuccess;
constexpr Result kSpoolInPlace = Result{2};

// Where spoolInput reads the file it copies: the request's open file, or
// the file opened by name (and closed again).
enum class SpoolFrom { OpenFile, FileName };

// kSpoolInPlace: the file is used in place, pathText holds its byte-text
// path.  kSpoolCopied: pathText holds a temporary copy (of a bare-named file,
// or of one whose path has no exact byte-text form), spooled is set; the
// caller removes it with removeSpooledCopy on every exit path of its
// request.  kFailure when no byte-text path or temporary file could be made;
// kFileTooLarge for a file to copy whose length the host cannot give (past
// 2 GiB); kReadFailed when the host cannot read it.
// file is used with SpoolFrom::OpenFile only.  pathText must be zeroed by
// the caller.
Result spoolInput(const char16_t* fileName, HostFile file, char pathText[kPathTextSize], SpoolFrom source,
                  bool* spooled);

// True when the name holds none of "\", "/" and ":".
bool isBareName(const char16_t* name, std::size_t length);

// The exact byte-text form of a wide name: its short form when it holds a
// character above 0xFF, else the name itself; each falls back to the
// other.  kFailure when neither converts exactly or fits the buffer; a name
// that does not fit is never cut.
Result toBytePath(const char16_t* name, char out[kPathTextSize]);

// Copies the file, read through the host's file operations in blocks, to a
// new temporary file whose name goes to pathText (spooled is set): for a
// caller that must not hand the file's own name on.  kCannotOpen,
// kReadFailed, kOutOfMemory or kFailure (the copy could not be made or
// written); nothing is left behind on failure.
Result copyToTemporaryFile(const char16_t* fileName, char pathText[kPathTextSize], bool* spooled);

void removeSpooledCopy(const char* pathText);

// Every copy is held by its process until it is removed (or the process
// ends), and the next copy made in the temporary folder first removes the
// copies whose process is gone.  This does the same at once, for a host
// that has just ended a process that was copying; the number removed.
std::size_t removeAbandonedCopies();

// Deletes a temporary copy when its owner goes out of scope.
class SpooledCopyGuard {
 public:
  SpooledCopyGuard(const char* pathText, const bool& spooled) : pathText_(pathText), spooled_(spooled) {}
  SpooledCopyGuard(const SpooledCopyGuard&) = delete;
  SpooledCopyGuard& operator=(const SpooledCopyGuard&) = delete;
  ~SpooledCopyGuard() {
    if (spooled_) removeSpooledCopy(pathText_);
  }

 private:
  const char* pathText_;
  const bool& spooled_;
};

}  // namespace pdffilter
