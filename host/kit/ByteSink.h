#pragma once

// Where an encoder's output goes, block by block.
#include <cstddef>
#include <cstdint>

namespace pdffilter::host {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when the bytes could not all be taken; the sink stays failed.
  virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
};

}  // namespace pdffilter::host
