#pragma once

// The Windows BITMAPINFOHEADER that accompanies rows handed to the JPEG
// module: 40 bytes, little-endian, no padding.  A negative height means the
// first row in memory is the top row.
#include <cstdint>

namespace pdffilter {

struct BitmapInfoHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t colorsImportant = 0;
};

static_assert(sizeof(BitmapInfoHeader) == 40);

}  // namespace pdffilter
