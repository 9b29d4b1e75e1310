/*
 * Writes bytes as hexadecimal digits, converting at most 1024 input bytes at a time in digits_ and
 * handing each piece to the sink. Both forms stop at the first failed write and return its result.
 */
#include "pdfwrite/AsciiHexEncoder.h"

#include "base/Result.h"

namespace pdffilter {

namespace {

void toDigits(const std::uint8_t* in, std::uint32_t size, std::uint8_t* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::uint32_t i = 0; i < size; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(kDigits[in[i] >> 4]);
    out[2 * i + 1] = static_cast<std::uint8_t>(kDigits[in[i] & 0x0F]);
  }
}

}  // namespace

Result AsciiHexEncoder::putBlock(const std::uint8_t* data, std::uint32_t size) {
  while (size > 0) {
    std::uint32_t n = size < kBlockBytes ? size : kBlockBytes;
    toDigits(data, n, digits_);
    Result result = sink_.write(digits_, 2 * n);
    if (result != kSuccess) return result;
    data += n;
    size -= n;
  }
  return kSuccess;
}

Result AsciiHexEncoder::putLine(const std::uint8_t* data, std::uint32_t size) {
  // A remainder of exactly 1024 bytes is left for the last write, where its 2048 digits and the
  // line feed just fill digits_. Empty input still gives a line feed.
  while (size > kBlockBytes) {
    toDigits(data, kBlockBytes, digits_);
    Result result = sink_.write(digits_, 2 * kBlockBytes);
    if (result != kSuccess) return result;
    data += kBlockBytes;
    size -= kBlockBytes;
  }
  toDigits(data, size, digits_);
  digits_[2 * size] = '\n';
  return sink_.write(digits_, 2 * size + 1);
}

}  // namespace pdffilter
