#pragma once

// The parts of the file safety services that both systems share: the table
// of the files locked in this process (under the caller's mutex), the keys
// that name a file in it, and the pattern test of folder entries.
#include <cstddef>
#include <cstdint>

namespace pdffilter::platform {

// A fixed table: a lock taken while it is full waits like one whose file
// is held.  Two files whose keys collide only wait for each other.
class LockTable {
 public:
  static constexpr std::size_t kEntries = 64;

  bool tryEnter(const std::uint64_t key[2]) {
    std::size_t free = kEntries;
    for (std::size_t i = 0; i < kEntries; ++i) {
      if (used_[i] && keys_[i][0] == key[0] && keys_[i][1] == key[1]) return false;
      if (!used_[i] && free == kEntries) free = i;
    }
    if (free == kEntries) return false;
    used_[free] = true;
    keys_[free][0] = key[0];
    keys_[free][1] = key[1];
    return true;
  }

  void leave(const std::uint64_t key[2]) {
    for (std::size_t i = 0; i < kEntries; ++i) {
      if (used_[i] && keys_[i][0] == key[0] && keys_[i][1] == key[1]) {
        used_[i] = false;
        return;
      }
    }
  }

 private:
  bool used_[kEntries] = {};
  std::uint64_t keys_[kEntries][2] = {};
};

// The top bits of a key's first word tell the kinds apart; a key is never
// all zero (which FileLock takes for "nothing held").
constexpr std::uint64_t kFileKeyTag = std::uint64_t{1} << 63;
constexpr std::uint64_t kNameKeyTag = std::uint64_t{1} << 62;

inline void fileKey(std::uint64_t device, std::uint64_t index, std::uint64_t key[2]) {
  key[0] = (device & ~(kFileKeyTag | kNameKeyTag)) | kFileKeyTag;
  key[1] = index;
}

// Two FNV-1a hashes of a bare name, with different offsets.
inline void nameKey(const char16_t* name, std::uint64_t key[2]) {
  std::uint64_t a = 0xCBF29CE484222325u;
  std::uint64_t b = 0x84222325CBF29CE4u;
  for (std::size_t i = 0; name[i] != 0; ++i) {
    a = (a ^ name[i]) * 0x100000001B3u;
    b = (b ^ name[i]) * 0x100000001B3u;
  }
  key[0] = (a & ~(kFileKeyTag | kNameKeyTag)) | kNameKeyTag;
  key[1] = b;
}

// A name without a folder, which the host resolves to a file of its own.
inline bool isBareName(const char16_t* name) {
  for (std::size_t i = 0; name[i] != 0; ++i) {
    if (name[i] == u'/' || name[i] == u'\\' || name[i] == u':') return false;
  }
  return true;
}

inline bool matchesPattern(const char16_t* name, const char16_t* prefix, const char16_t* suffix) {
  std::size_t length = 0;
  while (name[length] != 0) ++length;
  std::size_t p = 0;
  for (; prefix[p] != 0; ++p) {
    if (p >= length || name[p] != prefix[p]) return false;
  }
  std::size_t s = 0;
  while (suffix[s] != 0) ++s;
  if (p + s > length) return false;
  for (std::size_t i = 0; i < s; ++i) {
    if (name[length - s + i] != suffix[i]) return false;
  }
  return true;
}

}  // namespace pdffilter::platform
