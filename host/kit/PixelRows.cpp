#include "host/kit/PixelRows.h"

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>
#define PDFFILTER_PIXEL_SHUFFLES 1
#endif

namespace pdffilter::host {

namespace {

void swapBytewise(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t from,
                  std::size_t pixels) {
  for (std::size_t x = from; x < pixels; ++x) {
    out[3 * x] = in[3 * x + 2];
    out[3 * x + 1] = in[3 * x + 1];
    out[3 * x + 2] = in[3 * x];
  }
}

#if defined(PDFFILTER_PIXEL_SHUFFLES)
// Five pixels a shuffle of sixteen bytes.  The sixteenth is the next
// pixel's first byte, stored as it was and written again by the next step,
// so a step needs one pixel more than it swaps.  The swap is bound by
// memory: this takes about half the time of the byte loop, which the
// compiler does not vectorise.
__attribute__((target("ssse3"))) void swapWithShuffles(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                                       std::size_t pixels) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  std::size_t x = 0;
  for (; x + 6 <= pixels; x += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(v, order));
  }
  swapBytewise(in, out, x, pixels);
}

bool haveShuffles() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return have;
}
#endif

}  // namespace

void swapRedAndBlue(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t pixels) {
#if defined(PDFFILTER_PIXEL_SHUFFLES)
  if (haveShuffles()) return swapWithShuffles(in, out, pixels);
#endif
  swapBytewise(in, out, 0, pixels);
}

}  // namespace pdffilter::host
