#include "host/cli/HostFileReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pdffilter::cli {

HostFileReader::HostFileReader(const std::u16string& name)
    : file_(HostFileOpen(name.c_str(), kOpenRead, kPermissionRead)) {}

HostFileReader::~HostFileReader() {
  if (file_ != kNoHostFile) HostFileClose(file_);
}

namespace {

// Neither white space nor a delimiter: part of a longer token.
bool isRegular(char c) { return std::strchr(" \t\r\n\f()<>[]{}/%", c) == nullptr && c != 0; }

}  // namespace

std::int32_t HostFileReader::lastTokens(std::string_view needle) {
  if (!open() || needle.empty()) return -1;
  std::vector<char> block(65536);
  // The end of the previous block, one byte longer than needle, then this
  // block: a match across blocks is found whole, with the bytes around it.
  std::string window;
  std::int32_t windowStart = 0;
  std::int32_t found = -1;
  HostFileSeek(file_, 0, kSeekStart);
  for (bool atEnd = false; !atEnd;) {
    const std::int32_t n = HostFileRead(file_, block.data(), static_cast<std::int32_t>(block.size()));
    atEnd = n <= 0;
    if (!atEnd) window.append(block.data(), static_cast<std::size_t>(n));
    for (std::size_t at = window.find(needle); at != std::string::npos; at = window.find(needle, at + 1)) {
      const std::size_t after = at + needle.size();
      // Judged where the bytes on both sides are in the window.
      if ((at == 0 && windowStart > 0) || (after == window.size() && !atEnd)) continue;
      // A name ("/Encrypt") may follow anything; a word may not follow or
      // precede another regular character.
      const bool joinedBefore = at > 0 && isRegular(needle.front()) && isRegular(window[at - 1]);
      const bool joinedAfter = after < window.size() && isRegular(needle.back()) && isRegular(window[after]);
      if (joinedBefore || joinedAfter) continue;
      found = windowStart + static_cast<std::int32_t>(at);
    }
    const std::size_t keep = std::min(window.size(), needle.size() + 1);
    windowStart += static_cast<std::int32_t>(window.size() - keep);
    window.erase(0, window.size() - keep);
  }
  return found;
}

std::string HostFileReader::bytesAt(std::int32_t offset, std::int32_t count) {
  if (!open() || HostFileSeek(file_, offset, kSeekStart) < 0) return {};
  std::string bytes(static_cast<std::size_t>(count), '\0');
  const std::int32_t n = HostFileRead(file_, bytes.data(), count);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

}  // namespace pdffilter::cli
