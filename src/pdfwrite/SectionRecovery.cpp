#include "pdfwrite/SectionRecovery.h"

#include <cstring>

#include "base/Result.h"
#include "pdfwrite/OwnFileReader.h"
#include "pdfwrite/PageGroupWriter.h"
#include "pdfwrite/SectionText.h"
#include "pdfwrite/SecurityHandler.h"
#include "pdfwrite/WriterBlock.h"
#include "pdfwrite/WriterOutput.h"

namespace pdffilter {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The first `size` bytes of a section's object 1, as far as they go: its
// /Producer string empty, or (in an AES file) the hex text of the string
// encrypted.
bool opensSection(const char* bytes, std::uint32_t size) {
  const std::uint32_t opening = size < kSectionInfoOpeningSize ? size : kSectionInfoOpeningSize;
  if (std::memcmp(bytes, kSectionInfoOpening, opening) != 0) return false;
  if (size <= kSectionInfoOpeningSize) return true;
  if (bytes[kSectionInfoOpeningSize] == '(') {
    const std::uint32_t plain = size < kSectionInfoObjectSize ? size : kSectionInfoObjectSize;
    return std::memcmp(bytes, kSectionInfoObject, plain) == 0;
  }
  if (bytes[kSectionInfoOpeningSize] != '<') return false;
  std::uint32_t at = kSectionInfoOpeningSize + 1;
  while (at < size && at < kSectionInfoOpeningSize + kEmptyStringTextSize && isHexDigit(bytes[at])) ++at;
  if (at == size) return true;
  if (bytes[at] != '>' || at == kSectionInfoOpeningSize + 1) return false;
  ++at;
  const std::uint32_t closing = sizeof kSectionInfoClosing - 1;
  const std::uint32_t left = size - at < closing ? size - at : closing;
  return std::memcmp(bytes + at, kSectionInfoClosing, left) == 0;
}

bool allZero(const char* bytes, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

Result writeAtKeeping(HostFile file, std::int32_t offset, const void* data, std::int32_t count) {
  const std::int32_t back = HostFileSeek(file, 0, kSeekCurrent);
  if (back < 0 || HostFileSeek(file, offset, kSeekStart) != offset) return kShortWrite;
  Result result = HostFileWrite(file, data, count) == count ? kSuccess : kShortWrite;
  if (HostFileSeek(file, back, kSeekStart) != back) result = kShortWrite;
  return result;
}

}  // namespace

Result commitSection(WriterOutput& out, platform::FileLock& lock, const WriterBlock& fields) {
  Result result = out.endTailGuard();
  if (result != kSuccess) return result;
  WriterBlock block = fields;
  if ((result = out.measure(&block.fileLength)) != kSuccess) return result;
  // The section is on the disk before the fields name it, and the fields
  // before the request reports success.
  if (!lock.sync()) return kShortWrite;
  std::uint8_t bytes[WriterBlock::kFieldsSize + 1];
  block.encodeFields(bytes);
  if ((result = out.writeAt(WriterBlock::kPagesOffsetAt, bytes, WriterBlock::kFieldsSize)) != kSuccess) return result;
  return lock.sync() ? kSuccess : kShortWrite;
}

Result healInterruptedSection(HostFile file, platform::FileLock& lock) {
  std::int32_t length = 0;
  if (const Result measured = hostFileLength(file, &length); measured != kSuccess) return measured;
  if (length < static_cast<std::int32_t>(WriterBlock::kSize)) return kSuccess;

  char head[WriterBlock::kSignatureSize];
  std::uint8_t fields[WriterBlock::kFieldsSize];
  Result result = readAt(file, 0, head, sizeof head);
  if (result == kSuccess) result = readBlockFields(file, fields);
  if (result != kSuccess) return result;
  if (!hasOwnSignature(head)) return kSuccess;
  const WriterBlock block = WriterBlock::decodeFields(fields);
  const std::int32_t recorded = block.fileLength;
  // Whole, or shorter than it says: no section of its writer's behind it.
  if (recorded >= length || recorded < static_cast<std::int32_t>(WriterBlock::kSize)) return kSuccess;
  // The block must describe the file that ends at the recorded length.
  if (block.objectCount != block.lastGroupBase + kGroupSize ||
      block.pagesOffset < static_cast<std::int32_t>(WriterBlock::kSize) || block.pagesOffset >= recorded) {
    return kSuccess;
  }
  std::int32_t previousXref = 0;
  if (readPreviousXref(file, recorded, &previousXref) != kSuccess) return kSuccess;

  // What the section's writing leaves: object 1 at the old end (or, when it
  // stopped between a block's guard and the block, the hole before the
  // guard), and at the end the guard, the old trailer's end, or, once the
  // section was whole, its own trailer's end.
  char guard[kPreviousEndSize];
  const std::uint32_t guardSize = formatPreviousEnd(previousXref, guard);
  const std::int64_t tail = std::int64_t{length} - recorded;
  if (guardSize == 0 || tail <= guardSize) return kSuccess;
  constexpr std::uint32_t kLongestOpening =
      kSectionInfoOpeningSize + kEmptyStringTextSize + sizeof kSectionInfoClosing - 1;
  char start[kLongestOpening];
  const auto startSize =
      static_cast<std::uint32_t>(tail - guardSize < std::int64_t{kLongestOpening} ? tail - guardSize : kLongestOpening);
  char end[kPreviousEndSize];
  const std::int32_t endAt = length - static_cast<std::int32_t>(guardSize);
  if ((result = readAt(file, recorded, start, static_cast<std::int32_t>(startSize))) != kSuccess ||
      (result = readAt(file, endAt, end, static_cast<std::int32_t>(guardSize))) != kSuccess) {
    return result;
  }
  const bool opening = opensSection(start, startSize);
  const bool guarded = std::memcmp(end, guard, guardSize) == 0;
  if (!opening && !(guarded && allZero(start, startSize))) return kSuccess;

  if (lock.truncate(static_cast<std::uint32_t>(recorded))) return kSuccess;
  // A file that cannot be cut keeps the tail as bytes after its last
  // trailer that no reader looks at.
  if (!guarded && (result = writeAtKeeping(file, endAt, guard, static_cast<std::int32_t>(guardSize))) != kSuccess) {
    return result;
  }
  std::uint8_t bytes[4];
  encodeInt32(length, bytes);
  return writeAtKeeping(file, WriterBlock::kFileLengthAt, bytes, sizeof bytes);
}

}  // namespace pdffilter
