#include "host/cli/HostFileReader.h"

#include <algorithm>
#include <vector>

namespace pdffilter::cli {

HostFileReader::HostFileReader(const std::u16string& name)
    : file_(HostFileOpen(name.c_str(), kOpenRead, kPermissionRead)) {}

HostFileReader::~HostFileReader() {
  if (file_ != kNoHostFile) HostFileClose(file_);
}

std::int32_t HostFileReader::lastOffset(std::string_view needle) {
  if (!open() || needle.empty()) return -1;
  std::vector<char> block(65536);
  std::string window;  // the end of the previous block, then this block
  std::int32_t windowStart = 0;
  std::int32_t found = -1;
  HostFileSeek(file_, 0, kSeekStart);
  for (std::int32_t n; (n = HostFileRead(file_, block.data(), static_cast<std::int32_t>(block.size()))) > 0;) {
    window.append(block.data(), static_cast<std::size_t>(n));
    const std::size_t at = window.rfind(needle);
    if (at != std::string::npos) found = windowStart + static_cast<std::int32_t>(at);
    const std::size_t keep = std::min(window.size(), needle.size() - 1);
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
