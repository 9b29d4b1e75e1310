// The names of staged files, and the sweep of those whose owner is gone:
// the same on every system, over its FileLock and process look-up.
#include <cstddef>
#include <initializer_list>

#include "platform/FileSafety.h"
#include "platform/Platform.h"

namespace pdffilter::platform {

namespace {

constexpr char16_t kDigits[] = u"0123456789abcdef";
constexpr std::size_t kNumberDigits = 8;

std::size_t textLength(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\' || c == u':'; }

// The process id of a staged file's name, or false for another name.
bool ownerOfName(const char16_t* name, std::size_t prefixLength, std::size_t suffixLength, std::uint32_t* owner) {
  if (textLength(name) != prefixLength + 2 * kNumberDigits + suffixLength) return false;
  std::uint32_t value = 0;
  for (std::size_t i = prefixLength; i < prefixLength + 2 * kNumberDigits; ++i) {
    const char16_t c = name[i];
    const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
    if (digit < 0) return false;
    if (i < prefixLength + kNumberDigits) value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  *owner = value;
  return true;
}

struct Sweep {
  std::size_t prefixLength;
  std::size_t suffixLength;
  std::size_t removed;
};

void removeIfAbandoned(const char16_t* path, const char16_t* name, void* context) {
  auto* sweep = static_cast<Sweep*>(context);
  std::uint32_t owner = 0;
  if (!ownerOfName(name, sweep->prefixLength, sweep->suffixLength, &owner) || owner == currentProcessId() ||
      processRunning(owner)) {
    return;
  }
  // A lock still held means its writer lives on elsewhere (another
  // machine's process of that id, on a shared folder).
  FileLock lock;
  if (lock.acquire(path, 0) == FileLock::Outcome::Locked && deleteFile(path)) ++sweep->removed;
}

}  // namespace

bool stagedFileName(const char16_t* inFolderOf, const char16_t* prefix, const char16_t* suffix, std::uint32_t number,
                    char16_t* out) {
  std::size_t folder = 0;
  for (std::size_t i = 0; inFolderOf[i] != 0; ++i) {
    if (isSeparator(inFolderOf[i])) folder = i + 1;
  }
  const std::size_t prefixLength = textLength(prefix);
  const std::size_t suffixLength = textLength(suffix);
  if (folder + prefixLength + 2 * kNumberDigits + suffixLength + 1 > kMaxPath) return false;
  std::size_t n = 0;
  for (; n < folder; ++n) out[n] = inFolderOf[n];
  for (std::size_t i = 0; i < prefixLength; ++i) out[n++] = prefix[i];
  for (const std::uint32_t value : {currentProcessId(), number}) {
    for (int shift = 28; shift >= 0; shift -= 4) out[n++] = kDigits[(value >> shift) & 0xF];
  }
  for (std::size_t i = 0; i < suffixLength; ++i) out[n++] = suffix[i];
  out[n] = 0;
  return true;
}

std::size_t removeAbandonedStagedFiles(const char16_t* inFolderOf, const char16_t* prefix, const char16_t* suffix) {
  Sweep sweep{textLength(prefix), textLength(suffix), 0};
  forEachFileLike(inFolderOf, prefix, suffix, removeIfAbandoned, &sweep);
  return sweep.removed;
}

}  // namespace pdffilter::platform
