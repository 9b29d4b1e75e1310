#include "base/PixelRounding.h"

#include <cmath>
#include <limits>

#include "base/HostRecords.h"

namespace pdffilter {

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// Far beyond any field, and far within the int64 range for the products.
constexpr long double kWideLimit = 4.0e18L;

// Rounded to single precision even where the processor computes in a wider
// format: the store cuts the excess.
float single(double value) {
  volatile float stored = static_cast<float>(value);
  return stored;
}

}  // namespace

std::int32_t saturateToInt32(long double value) {
  // The negated test also catches not-a-number, for which any ordered comparison is false.
  if (!(value < static_cast<long double>(std::numeric_limits<std::int32_t>::max()))) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<long double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t roundPixels(long double value) {
  long double whole = 0;
  long double fraction = std::modf(value, &whole);
  if (fraction > 0.5L) whole += 1;
  return saturateToInt32(whole);
}

std::int64_t roundPixelsWide(long double value) {
  if (!(value < kWideLimit)) return static_cast<std::int64_t>(kWideLimit);
  if (!(value > -kWideLimit)) return -static_cast<std::int64_t>(kWideLimit);
  long double whole = 0;
  long double fraction = std::modf(value, &whole);
  if (fraction > 0.5L) whole += 1;
  return static_cast<std::int64_t>(whole);
}

std::int64_t cropPixels(double low, double high, std::int32_t resolution) {
  const float side = single(static_cast<double>(single(high)) - static_cast<double>(single(low)));
  // In double precision as the interpreter forms it, stored at each step.
  volatile double scaled = std::fabs(static_cast<double>(side)) * resolution / 72.0;
  volatile double halfUp = scaled + 0.5;
  const double pixels = std::floor(halfUp);
  return pixels < static_cast<double>(kWideLimit) ? static_cast<std::int64_t>(pixels)
                                                  : static_cast<std::int64_t>(kWideLimit);
}

bool fitsImageFields(std::int64_t bitsPerPixel, std::int64_t width, std::int64_t height, std::int32_t* imageSize) {
  if (bitsPerPixel < 0 || bitsPerPixel > kInt32Max || width < 0 || width > kInt32Max || height < 0 ||
      height > kInt32Max) {
    return false;
  }
  // Each product below is of two values of at most 31 bits.
  if (bitsPerPixel * width + 31 > kInt32Max) return false;
  if (width * height > kInt32Max) return false;
  const std::int64_t bytes = paddedRowBytes(bitsPerPixel, width) * height;
  if (bytes > kInt32Max) return false;
  if (imageSize != nullptr) *imageSize = static_cast<std::int32_t>(bytes);
  return true;
}

}  // namespace pdffilter
