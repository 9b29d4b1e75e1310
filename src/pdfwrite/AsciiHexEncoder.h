#pragma once

// Hexadecimal text over a stream's data: two lowercase digits per byte,
// high nibble first, no end-of-data marker.
#include <cstdint>

#include "base/Result.h"
#include "pdfwrite/StreamSink.h"

namespace pdffilter {

class AsciiHexEncoder {
 public:
  // Input bytes per block of the block form.
  static constexpr std::uint32_t kBlockBytes = 1024;

  explicit AsciiHexEncoder(StreamSink& sink) : sink_(sink) {}

  // The streaming form: the bytes as one line of digits ended by "\n".
  Result putLine(const std::uint8_t* data, std::uint32_t size);
  // The block form: digits only, no line breaks at all.
  Result putBlock(const std::uint8_t* data, std::uint32_t size);

 private:
  StreamSink& sink_;
  std::uint8_t digits_[2 * kBlockBytes + 1];
};

}  // namespace pdffilter
