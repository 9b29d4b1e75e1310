#pragma once

// The rounding rule that turns points into pixels and pixels into points in
// the info request and both rendering runs.
#include <cstdint>

namespace pdffilter {

// A value held at the int32 range (not-a-number counts as too large).
std::int32_t saturateToInt32(long double value);

// The integer part, plus one when the fraction is greater than one half: an
// exact half rounds down, a negative value is cut toward zero.  Held at the
// int32 range.
std::int32_t roundPixels(long double value);

}  // namespace pdffilter
