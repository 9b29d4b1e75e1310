#include "base/InputSpooling.h"

#include <cstring>

#include "base/Result.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

constexpr std::int32_t kChunk = 1000;
constexpr std::int32_t kCopyBlock = 1 << 16;

// Closes a file that spoolInput opened itself.
class OpenedHere {
 public:
  explicit OpenedHere(HostFile file) : file_(file) {}
  OpenedHere(const OpenedHere&) = delete;
  OpenedHere& operator=(const OpenedHere&) = delete;
  ~OpenedHere() {
    if (file_ != kNoHostFile) HostFileClose(file_);
  }

 private:
  HostFile file_;
};

class HostBlock {
 public:
  HostBlock() = default;
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  ~HostBlock() { HostMemFree(data_); }

  std::uint8_t* data() const { return data_; }
  bool resize(std::uint32_t size) {
    void* grown = data_ == nullptr ? HostMemAlloc(size) : HostMemRealloc(data_, size);
    if (grown == nullptr) return false;
    data_ = static_cast<std::uint8_t*>(grown);
    return true;
  }

 private:
  std::uint8_t* data_ = nullptr;
};

// Reads a file of unknown length in chunks into a block that grows before
// each further chunk.  The length read, or a failure code.
Result readUnknownLength(HostFile file, HostBlock& block, std::int32_t* length) {
  std::int32_t total = 0;
  for (;;) {
    if (total > 0x7FFFFFFF - kChunk) return kOutOfMemory;
    if (!block.resize(static_cast<std::uint32_t>(total + kChunk))) return kOutOfMemory;
    std::int32_t got = HostFileRead(file, block.data() + total, kChunk);
    if (got < 0) return kReadFailed;
    total += got;
    if (got < kChunk) break;
  }
  *length = total;
  return kSuccess;
}

constexpr char kCopyPrefix[] = "tmp";

// A new, empty temporary file open for writing, its name in name.  The
// copies that killed processes left in the folder go first.
HostFile createTemporaryCopy(char name[kPathTextSize]) {
  char folder[kPathTextSize];
  if (platform::tempFolder(folder, sizeof folder) == 0) return kNoHostFile;
  platform::removeAbandonedTempFiles(folder, kCopyPrefix);
  if (!platform::createOwnedTempFile(folder, kCopyPrefix, name, kPathTextSize)) return kNoHostFile;
  char16_t wide[kPathTextSize];
  HostFile copy = kNoHostFile;
  if (platform::codePageToWide(name, wide, kPathTextSize) != 0)
    copy = HostFileOpen(wide, kOpenReadWrite, kPermissionWrite);
  // Nothing may be left behind: the empty file the system made goes too.
  if (copy == kNoHostFile) platform::deleteOwnedTempFile(name);
  return copy;
}

// Closes the copy; when it is whole, puts its name in pathText, else
// deletes it.
Result finishTemporaryCopy(HostFile copy, const char name[kPathTextSize], Result written, char pathText[kPathTextSize],
                           bool* spooled) {
  HostFileClose(copy);
  if (written != kSuccess) {
    platform::deleteOwnedTempFile(name);
    return written;
  }
  std::memcpy(pathText, name, std::strlen(name) + 1);
  *spooled = true;
  return kSpoolCopied;
}

// Writes the block to a new temporary file and puts its name in pathText.
Result writeTemporaryCopy(const std::uint8_t* data, std::int32_t length, char pathText[kPathTextSize], bool* spooled) {
  char name[kPathTextSize];
  HostFile copy = createTemporaryCopy(name);
  if (copy == kNoHostFile) return kFailure;
  bool written = length == 0 || HostFileWrite(copy, data, length) == length;
  return finishTemporaryCopy(copy, name, written ? kSuccess : kFailure, pathText, spooled);
}

}  // namespace

bool isBareName(const char16_t* name, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (name[i] == u'\\' || name[i] == u'/' || name[i] == u':') return false;
  }
  return true;
}

namespace {

// The name's short (8.3) form in byte text, when it has one and it converts
// exactly.
bool shortForm(const char16_t* name, char converted[kPathTextSize]) {
  char16_t shortName[kPathTextSize];
  std::size_t units = platform::shortPathName(name, shortName, kPathTextSize);
  return units != 0 && units < kPathTextSize && platform::wideToCodePage(shortName, converted, kPathTextSize) != 0;
}

}  // namespace

Result toBytePath(const char16_t* name, char out[kPathTextSize]) {
  bool wide = false;
  for (std::size_t i = 0; name[i] != 0; ++i) wide = wide || name[i] >= 0x100;
  // Only exact conversions count: a best-fit form names another file.  A
  // name beyond 0xFF goes by its short form first, the others by their own;
  // each falls back to the other form.
  char converted[kPathTextSize];
  bool done = wide ? shortForm(name, converted) || platform::wideToCodePage(name, converted, sizeof converted) != 0
                   : platform::wideToCodePage(name, converted, sizeof converted) != 0 || shortForm(name, converted);
  if (!done) return kFailure;
  std::memcpy(out, converted, std::strlen(converted) + 1);
  return kSuccess;
}

Result spoolInput(const char16_t* fileName, HostFile file, char pathText[kPathTextSize], SpoolFrom source,
                  bool* spooled) {
  *spooled = false;
  if (fileName == nullptr) return kCannotOpen;
  HostFile opened = kNoHostFile;
  if (source == SpoolFrom::FileName) {
    opened = HostFileOpen(fileName, kOpenRead, kPermissionRead);
    if (opened == kNoHostFile) return kCannotOpen;
    file = opened;
  }
  OpenedHere closeOnReturn(opened);

  std::size_t nameLength = 0;
  while (fileName[nameLength] != 0) ++nameLength;
  // A path that has no exact byte-text form (a character the code page
  // lacks, no short name) is copied through the host's handle like a bare
  // name.
  if (!isBareName(fileName, nameLength) && toBytePath(fileName, pathText) == kSuccess) return kSpoolInPlace;

  // The file exists for the module only behind the host's handle.
  std::int32_t length = HostFileSeek(file, 0, kSeekEnd);
  HostFileSeek(file, 0, kSeekStart);
  if (length < 0) {
    // A handle that reads but has no length is one whose length the host's
    // 32-bit positions cannot give: a file past 2 GiB.
    std::uint8_t first = 0;
    const bool reads = HostFileRead(file, &first, 1) == 1;
    HostFileSeek(file, 0, kSeekStart);
    return reads ? kFileTooLarge : kReadFailed;
  }
  HostBlock block;
  if (length == kUnknownLength) {
    Result result = readUnknownLength(file, block, &length);
    if (result != kSuccess) return result;
  } else {
    if (!block.resize(static_cast<std::uint32_t>(length))) return kOutOfMemory;
    if (HostFileRead(file, block.data(), length) != length) return kReadFailed;
  }
  return writeTemporaryCopy(block.data(), length, pathText, spooled);
}

Result copyToTemporaryFile(const char16_t* fileName, char pathText[kPathTextSize], bool* spooled) {
  *spooled = false;
  HostFile source = HostFileOpen(fileName, kOpenRead, kPermissionRead);
  if (source == kNoHostFile) return kCannotOpen;
  OpenedHere closeOnReturn(source);
  HostBlock block;
  if (!block.resize(kCopyBlock)) return kOutOfMemory;
  char name[kPathTextSize];
  HostFile copy = createTemporaryCopy(name);
  if (copy == kNoHostFile) return kFailure;
  Result written = kSuccess;
  for (;;) {
    std::int32_t got = HostFileRead(source, block.data(), kCopyBlock);
    if (got < 0) {
      written = kReadFailed;
      break;
    }
    if (got > 0 && HostFileWrite(copy, block.data(), got) != got) {
      written = kFailure;
      break;
    }
    if (got < kCopyBlock) break;
  }
  return finishTemporaryCopy(copy, name, written, pathText, spooled);
}

void removeSpooledCopy(const char* pathText) {
  if (pathText != nullptr && pathText[0] != 0) platform::deleteOwnedTempFile(pathText);
}

std::size_t removeAbandonedCopies() {
  char folder[kPathTextSize];
  if (platform::tempFolder(folder, sizeof folder) == 0) return 0;
  return platform::removeAbandonedTempFiles(folder, kCopyPrefix);
}

}  // namespace pdffilter
