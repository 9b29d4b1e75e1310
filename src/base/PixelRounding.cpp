/*
 * Turns long double measures into int32 pixel counts: roundPixels splits and rounds a value, then
 * saturateToInt32 clamps it ahead of the cast, which would be undefined for a value out of range.
 */
#include "base/PixelRounding.h"

#include <cmath>
#include <limits>

namespace pdffilter {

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

}  // namespace pdffilter
