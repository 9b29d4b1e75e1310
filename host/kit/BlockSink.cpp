/*
 * Appends blocks to a caller's buffer, all or nothing.
 */
#include "host/kit/BlockSink.h"

#include <cstring>

namespace pdffilter::host {

bool BlockSink::write(const std::uint8_t* data, std::size_t size) {
  // The subtraction cannot wrap, because length_ never exceeds capacity_.
  if (overflowed_ || size > capacity_ - length_) {
    overflowed_ = true;
    return false;
  }
  if (size > 0) std::memcpy(block_ + length_, data, size);
  length_ += size;
  return true;
}

}  // namespace pdffilter::host
