#pragma once

// Row work shared by the kit's image readers and its host operations.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pdffilter::host {

// Three-byte pixels with their first and third bytes swapped (red, green,
// blue to blue, green, red and back), from one row into another.  Four
// pixels at a time as three 32-bit words: a byte at a time, the swap of a
// page image costs as much as reading it.
inline void swapRedAndBlue(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t pixels) {
  std::size_t x = 0;
  for (; x + 4 <= pixels; x += 4) {
    std::uint32_t w[3];
    std::memcpy(w, in + 3 * x, 12);
    // Little-endian words: bytes 0 to 3 of each are its low to high bytes.
    const std::uint32_t o0 = (w[0] >> 16 & 0xFF) | (w[0] & 0xFF00) | (w[0] & 0xFF) << 16 | (w[1] >> 8 & 0xFF) << 24;
    const std::uint32_t o1 = (w[1] & 0xFF) | (w[0] >> 24) << 8 | (w[2] & 0xFF) << 16 | (w[1] >> 24) << 24;
    const std::uint32_t o2 =
        (w[1] >> 16 & 0xFF) | (w[2] >> 24) << 8 | (w[2] >> 16 & 0xFF) << 16 | (w[2] >> 8 & 0xFF) << 24;
    const std::uint32_t o[3] = {o0, o1, o2};
    std::memcpy(out + 3 * x, o, 12);
  }
  for (; x < pixels; ++x) {
    out[3 * x] = in[3 * x + 2];
    out[3 * x + 1] = in[3 * x + 1];
    out[3 * x + 2] = in[3 * x];
  }
}

}  // namespace pdffilter::host
