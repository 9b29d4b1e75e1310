#include "host/kit/HostFileSink.h"

#include <algorithm>

namespace pdffilter::host {

bool HostFileSink::write(const std::uint8_t* data, std::size_t size) {
  // The kernel takes at most an int32 count per call.
  constexpr std::size_t kMaxWrite = 1u << 30;
  while (!failed_ && size > 0) {
    std::size_t chunk = std::min(size, kMaxWrite);
    std::int32_t count = static_cast<std::int32_t>(chunk);
    if (HostFileWrite(file_, data, count) != count) failed_ = true;
    data += chunk;
    size -= chunk;
  }
  return !failed_;
}

}  // namespace pdffilter::host
