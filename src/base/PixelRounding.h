#pragma once

// The rounding rule that turns points into pixels and pixels into points in
// the info request and both rendering runs, and the sizes the host's image
// fields can hold.
#include <cstdint>

namespace pdffilter {

// A value held at the int32 range (not-a-number counts as too large).
std::int32_t saturateToInt32(long double value);

// The integer part, plus one when the fraction is greater than one half: an
// exact half rounds down, a negative value is cut toward zero.  Held at the
// int32 range.
std::int32_t roundPixels(long double value);

// The same rule held at a range far beyond the int32 one (not-a-number
// counts as too large), so that a size too large for the host's fields is
// seen as such rather than as the largest they hold.
std::int64_t roundPixelsWide(long double value);

// The pixels the interpreter gives a device cropped to a box side from low
// to high in points: the side formed in single precision as the
// interpreter's reals are, times resolution / 72, an exact half rounded up.
std::int64_t cropPixels(double low, double high, std::int32_t resolution);

// Whether a page of width x height pixels at bitsPerPixel fits the host's
// image fields: each side, the bits of a row and its padded bytes, the
// pixel count and the image's bytes all within the int32 range.  imageSize
// receives the bytes of the whole image when it fits.
bool fitsImageFields(std::int64_t bitsPerPixel, std::int64_t width, std::int64_t height, std::int32_t* imageSize);

}  // namespace pdffilter
