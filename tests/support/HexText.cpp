/*
 * Writes each byte as two digits, high half first: 0x0A, 0xF0 becomes "0af0"; no bytes give an
 * empty string.
 */
#include "support/HexText.h"

namespace pdffilter::test {

std::string hex(const std::uint8_t* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace pdffilter::test
