/*
 * Holds a kernel bitmap, allocated by the constructor or filled in by loadImage, and releases it
 * in the destructor. Callers count rows from the top and speak of black and white; row() turns the
 * first into storage order, and the pixel methods go by the bitmap's colours for the second.
 */
#include "host/OwnedBitmap.h"

#include <gtest/gtest.h>

#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFile.h"

namespace pdffilter::test {

OwnedBitmap::OwnedBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel, std::int32_t rowOrder,
                         bool whiteFirst)
    : bitmap{} {
  EXPECT_TRUE(hostBitmapCreate(&bitmap, width, height, bitsPerPixel, rowOrder));
  if (bitsPerPixel == 1) {
    std::uint8_t first = whiteFirst ? 255 : 0;
    // Table entries are 4 bytes apart, so the second colour starts at index 4.
    for (int i = 0; i < 3; ++i) {
      bitmap.colors[i] = first;
      bitmap.colors[4 + i] = static_cast<std::uint8_t>(255 - first);
    }
    bitmap.colorCount = 2;
  }
}

OwnedBitmap::~OwnedBitmap() { hostBitmapRelease(&bitmap); }

std::uint8_t* OwnedBitmap::row(std::int32_t y) {
  std::int32_t stored = bitmap.rowOrder == 1 ? y : bitmap.height - 1 - y;
  return bitmap.pixels + static_cast<std::size_t>(stored) * bitmap.bytesPerLine;
}

void OwnedBitmap::setBlack(std::int32_t x, std::int32_t y, bool black) {
  bool whiteFirst = bitmap.colors[0] > bitmap.colors[4];
  // The bit is a colour index: black is 1 when the table starts with white, otherwise 0.
  bool bit = black == whiteFirst;
  std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
  std::uint8_t& byte = row(y)[x >> 3];
  byte = static_cast<std::uint8_t>(bit ? byte | mask : byte & ~mask);
}

std::vector<std::uint8_t> OwnedBitmap::blackBits() const {
  const std::int32_t rowBytes = (bitmap.width + 7) / 8;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(rowBytes) * bitmap.height, 0);
  for (std::int32_t y = 0; y < bitmap.height; ++y) {
    for (std::int32_t x = 0; x < bitmap.width; ++x) {
      unsigned char rgb[3];
      host::pixelColor(bitmap, x, y, rgb);
      // Dark means a channel average below 128: three times 127 is 381, under 384, and sets the
      // bit.
      if (rgb[0] + rgb[1] + rgb[2] < 3 * 128) bits[static_cast<std::size_t>(y) * rowBytes + x / 8] |= 0x80 >> (x % 8);
    }
  }
  return bits;
}

void loadImage(const std::string& path, OwnedBitmap& into) {
  std::string error;
  // ASSERT_TRUE returns from this function only, so the caller runs on after a failed read.
  ASSERT_TRUE(host::readImageFile(path, &into.bitmap, &error)) << path << ": " << error;
}

}  // namespace pdffilter::test
