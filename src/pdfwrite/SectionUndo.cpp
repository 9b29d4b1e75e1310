#include "pdfwrite/SectionUndo.h"

#include "base/HostKernel.h"
#include "pdfwrite/SectionText.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

// The host resolves a name without a folder to one of its own files first.
bool isBareName(const char16_t* name) {
  for (std::size_t i = 0; name[i] != 0; ++i) {
    if (name[i] == u'/' || name[i] == u'\\' || name[i] == u':') return false;
  }
  return true;
}

}  // namespace

void undoSection(const char16_t* fileName, const SectionUndo& undo, platform::FileLock& lock) {
  if (!undo.armed || fileName == nullptr) return;
  // The fields go back first: the section may have reached them.  Failures
  // here have nothing left to fall back on; the request reports its own,
  // and the next request rolls back what is left.
  const bool bare = isBareName(fileName);
  HostFile file = HostFileOpen(fileName, kOpenReadWrite, kPermissionWrite);
  bool cut = false;
  if (file != kNoHostFile) {
    const bool restored = HostFileSeek(file, WriterBlock::kPagesOffsetAt, kSeekStart) == WriterBlock::kPagesOffsetAt &&
                          HostFileWrite(file, undo.fields, WriterBlock::kFieldsSize) ==
                              static_cast<std::int32_t>(WriterBlock::kFieldsSize);
    cut = restored && lock.truncate(static_cast<std::uint32_t>(undo.length));
    // In place, so that a file that can take no more bytes takes these; a
    // tail shorter than this leaves the old startxref near enough to the
    // end for readers.
    char end[kPreviousEndSize];
    const std::uint32_t size = formatPreviousEnd(undo.previousXref, end);
    const std::int32_t length = HostFileSeek(file, 0, kSeekEnd);
    if (!cut && size > 0 && length >= 0 && std::int64_t{length} - undo.length > size) {
      const std::int32_t at = length - static_cast<std::int32_t>(size);
      const bool ended = HostFileSeek(file, at, kSeekStart) == at &&
                         HostFileWrite(file, end, static_cast<std::int32_t>(size)) == static_cast<std::int32_t>(size);
      // A host-managed file keeps the tail for good: the block takes it in.
      if (ended && restored && bare &&
          HostFileSeek(file, WriterBlock::kFileLengthAt, kSeekStart) == WriterBlock::kFileLengthAt) {
        std::uint8_t recorded[4];
        encodeInt32(length, recorded);
        HostFileWrite(file, recorded, sizeof recorded);
      }
    }
    HostFileClose(file);
  }
  if (!cut && !bare) platform::truncateFile(fileName, static_cast<std::uint32_t>(undo.length));
}

}  // namespace pdffilter
