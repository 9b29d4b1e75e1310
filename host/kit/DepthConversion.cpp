/*
 * Rebuilds a bitmap at another depth, one pixel at a time. convertDepth settles which of three
 * conversions applies and refuses all others before it creates the output. Both bitmaps share one
 * row order, so a stored row maps to the stored row of the same number. The colour table is filled
 * after the pixels, and only for palette output.
 */
#include "host/kit/DepthConversion.h"

#include <cstring>

#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFile.h"

namespace pdffilter::host {

namespace {

std::uint8_t* storedRow(const HostBitmap& bitmap, int y) {
  return bitmap.pixels + static_cast<std::size_t>(bitmap.bytesPerLine) * static_cast<std::size_t>(y);
}

// Pixels fill a byte from its high bits down: at 2 bits, x = 5 is in byte 1 at shift 4.
int indexAt(const std::uint8_t* row, int bits, int x) {
  int perByte = 8 / bits;
  int shift = 8 - bits * (x % perByte + 1);
  return (row[x / perByte] >> shift) & ((1 << bits) - 1);
}

void setIndex(std::uint8_t* row, int bits, int x, int index) {
  int perByte = 8 / bits;
  int shift = 8 - bits * (x % perByte + 1);
  row[x / perByte] = static_cast<std::uint8_t>((row[x / perByte] & ~(((1 << bits) - 1) << shift)) | index << shift);
}

bool fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

}  // namespace

bool isGrayBitmap(const HostBitmap& bitmap) {
  if (bitmap.bitsPerPixel > 8) return false;
  // A count of 0 stands for a full table, such as 16 entries at 4 bits.
  int count = bitmap.colorCount > 0 ? bitmap.colorCount : 1 << bitmap.bitsPerPixel;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* c = bitmap.colors + 4 * i;
    if (c[0] != c[1] || c[1] != c[2]) return false;
  }
  return true;
}

bool convertDepth(const HostBitmap& in, int bits, HostBitmap* out, std::string* error) {
  const int from = in.bitsPerPixel;
  const bool toColor = bits == 24;
  const bool deeperPalette = from <= 8 && bits <= 8 && bits > from;
  const bool threshold = bits == 1 && from <= 8 && from > 1 && isGrayBitmap(in);
  if (!toColor && !deeperPalette && !threshold) {
    return fail(error, "cannot turn a " + std::to_string(from) + "-bit" + (isGrayBitmap(in) ? " gray" : "") +
                           " image into " + std::to_string(bits) +
                           " bits (possible: anything to 24, gray or palette to a deeper palette, gray to 1)");
  }
  if (!hostBitmapCreate(out, in.width, in.height, bits, in.rowOrder)) return fail(error, "out of memory");
  out->xResolution = in.xResolution;
  out->yResolution = in.yResolution;
  for (int y = 0; y < in.height; ++y) {
    const std::uint8_t* source = storedRow(in, y);
    std::uint8_t* target = storedRow(*out, y);
    // pixelColor counts rows from the top.
    const int fromTop = in.rowOrder == 1 ? y : in.height - 1 - y;
    for (int x = 0; x < in.width; ++x) {
      if (toColor) {
        unsigned char rgb[3];
        pixelColor(in, x, fromTop, rgb);
        // 24-bit pixels are stored blue, green, red.
        target[3 * x] = rgb[2];
        target[3 * x + 1] = rgb[1];
        target[3 * x + 2] = rgb[0];
      } else if (deeperPalette) {
        setIndex(target, bits, x, indexAt(source, from, x));
      } else {
        // One byte of the entry is enough, since threshold requires a gray table. Level 127 gives
        // index 0, level 128 gives 1.
        const int level = in.colors[4 * indexAt(source, from, x)];
        setIndex(target, 1, x, level >= 128 ? 1 : 0);
      }
    }
  }
  if (deeperPalette) {
    // The indices were copied unchanged, so they need the same table.
    std::memcpy(out->colors, in.colors, 4u * 256u);
    out->colorCount = in.colorCount;
  } else if (threshold) {
    // Index 0 becomes black and index 1 white; the fourth byte of entry 1 is left alone.
    std::memset(out->colors, 0, 8);
    std::memset(out->colors + 4, 255, 3);
    out->colorCount = 2;
  }
  return true;
}

}  // namespace pdffilter::host
