/*
 * Appends blocks in call order, so bytes() holds the stream so far.
 */
#include "host/kit/MemorySink.h"

namespace pdffilter::host {

bool MemorySink::write(const std::uint8_t* data, std::size_t size) {
  bytes_.insert(bytes_.end(), data, data + size);
  return true;
}

}  // namespace pdffilter::host
