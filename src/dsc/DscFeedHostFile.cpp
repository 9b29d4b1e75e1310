#include "dsc/DscFeedHostFile.h"

#include <limits>

#include "dsc/DscFinish.h"
#include "dsc/DscScan.h"

namespace pdffilter {

namespace {

// A host read of up to count bytes; a negative result or one beyond the
// request is a failure.
bool readHost(HostFile file, void* buffer, std::int32_t count, std::int32_t* got) {
  std::int32_t n = HostFileRead(file, buffer, count);
  if (n < 0 || n > count) return false;
  *got = n;
  return true;
}

// An empty line of a file that ends its lines with CR alone would end the
// header: its second CR becomes "%" (pairs inside the block only).
void rewriteDoubleCr(unsigned char* block, std::int32_t count) {
  for (std::int32_t i = 0; i + 1 < count; ++i) {
    if (block[i] == '\r' && block[i + 1] == '\r') block[i + 1] = '%';
  }
}

}  // namespace

Result DscFeedHostFile(HostFile file, std::int32_t optionFlags, DscDocument** document) {
  if (document == nullptr) return kReadFailed;
  *document = nullptr;
  unsigned char signature[4] = {0, 0, 0, 0};
  std::int32_t got = 0;
  HostFileSeek(file, 0, kSeekStart);
  if (!readHost(file, signature, 4, &got)) return kReadFailed;

  // Where the PostScript text starts; none when a binary header points
  // nowhere sensible, in which case nothing is fed.
  bool feed = true;
  std::uint32_t start = 0;
  if (got == 4 && isDscBinarySignature(signature)) {
    unsigned char offset[4] = {0, 0, 0, 0};
    if (!readHost(file, offset, 4, &got)) return kReadFailed;
    start = static_cast<std::uint32_t>(offset[0]) | static_cast<std::uint32_t>(offset[1]) << 8 |
            static_cast<std::uint32_t>(offset[2]) << 16 | static_cast<std::uint32_t>(offset[3]) << 24;
    feed = got == 4 && start >= kDscBinaryHeaderSize &&
           start <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  }
  if (feed && HostFileSeek(file, static_cast<std::int32_t>(start), kSeekStart) < 0) return kReadFailed;

  DscDocument* parsed = DscNew(nullptr);
  if (parsed == nullptr) return kOutOfMemory;
  for (int block = 0; feed && block < kDscFeedBlocks; ++block) {
    unsigned char bytes[kDscFeedBlockSize];
    if (!readHost(file, bytes, kDscFeedBlockSize, &got)) {
      DscFree(parsed);
      return kReadFailed;
    }
    rewriteDoubleCr(bytes, got);
    std::int32_t result = DscScan(parsed, bytes, static_cast<std::uint32_t>(got));
    if (result < 0) {
      DscFree(parsed);
      return kDscFailed;
    }
    if ((result == kDscIdStopped && optionFlags == 0) || got == 0) break;
  }
  if (DscFinish(parsed) < 0) {
    DscFree(parsed);
    return kDscFailed;
  }
  *document = parsed;
  return kSuccess;
}

void DscRelease(DscDocument* document) { DscFree(document); }

}  // namespace pdffilter
