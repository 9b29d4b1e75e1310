/*
 * Chooses the display format word for a bitmap depth and, in the other direction, turns such a
 * word into the bit count, colour table and white byte a bitmap needs. The table builders fill a
 * layout that describeFormat has already cleared, so entries past their count stay zero. There is
 * no shared state, and the two directions must agree on each format chosen here.
 */
#include "interp/DisplayFormat.h"

#include <cstring>

namespace pdffilter {

namespace {

constexpr std::uint32_t kNative = 0x1;
constexpr std::uint32_t kGray = 0x2;
constexpr std::uint32_t kRgb = 0x4;
constexpr std::uint32_t kColorMask = 0x8000F;
constexpr std::uint32_t kFillerLast = 0x80;
constexpr std::uint32_t kAlphaMask = 0xF0;
constexpr std::uint32_t kDepth1 = 0x100;
constexpr std::uint32_t kDepth4 = 0x400;
constexpr std::uint32_t kDepth8 = 0x800;
constexpr std::uint32_t kDepth16 = 0x2000;
constexpr std::uint32_t kDepthMask = 0xFF00;
constexpr std::uint32_t kLittleEndian = 0x10000;
constexpr std::uint32_t kBottomFirst = 0x20000;

void put(FormatLayout* layout, int i, int red, int green, int blue) {
  std::uint8_t* e = layout->entries + 4 * i;
  e[0] = static_cast<std::uint8_t>(red);
  e[1] = static_cast<std::uint8_t>(green);
  e[2] = static_cast<std::uint8_t>(blue);
  e[3] = 0;
}

void native4(FormatLayout* layout) {
  for (int i = 0; i < 16; ++i) {
    // Entries 7 and 8 break the bit rule below, which would give 128 gray and black; they are
    // light and dark gray instead. Elsewhere 8 selects full intensity, so 12 (8 + 4) is 255, 0, 0.
    if (i == 7) {
      put(layout, i, 170, 170, 170);
    } else if (i == 8) {
      put(layout, i, 85, 85, 85);
    } else {
      int c = (i & 8) != 0 ? 255 : 128;
      put(layout, i, (i & 4) != 0 ? c : 0, (i & 2) != 0 ? c : 0, (i & 1) != 0 ? c : 0);
    }
  }
  layout->count = 16;
}

void native8(FormatLayout* layout) {
  for (int i = 0; i < 64; ++i) put(layout, i, ((i >> 4) & 3) * 85, ((i >> 2) & 3) * 85, (i & 3) * 85);
  for (int k = 0; k < 32; ++k) {
    // Repeats the top bits of the 5-bit level in the low ones so the ramp reaches both ends: 0
    // stays 0 and 31 gives 248 | 7 = 255.
    int level = (k << 3) | (k >> 2);
    put(layout, 64 + k, level, level, level);
  }
  layout->count = 96;
}

void grays(FormatLayout* layout, int count) {
  // Divides exactly for the counts used: 2, 16 and 256 give steps of 255, 17 and 1, so the last
  // entry is full white.
  int step = 255 / (count - 1);
  for (int i = 0; i < count; ++i) put(layout, i, i * step, i * step, i * step);
  layout->count = static_cast<std::uint16_t>(count);
}

}  // namespace

std::uint32_t displayFormatFor(std::int32_t bitsPerPixel) {
  constexpr std::uint32_t kHostOrder = kLittleEndian | kBottomFirst;
  if (bitsPerPixel == 32) return kHostOrder | kRgb | kFillerLast | kDepth8;
  if (bitsPerPixel == 16) return kHostOrder | kNative | kDepth16;
  // The exact matches for 32 and 16 must come first, as this takes every other depth above 8.
  if (bitsPerPixel > 8) return kHostOrder | kRgb | kDepth8;
  if (bitsPerPixel == 8) return kHostOrder | kNative | kDepth8;
  if (bitsPerPixel >= 4) return kHostOrder | kNative | kDepth4;
  return kHostOrder | kNative | kDepth1;
}

std::uint32_t displayFormatForGrayPage(std::int32_t bitsPerPixel) {
  if (bitsPerPixel == 8) return kLittleEndian | kBottomFirst | kGray | kDepth8;
  return displayFormatFor(bitsPerPixel);
}

void describeFormat(std::uint32_t format, FormatLayout* layout) {
  std::memset(layout, 0, sizeof *layout);
  layout->whiteByte = 0xFF;
  std::uint32_t colors = format & kColorMask;
  std::uint32_t depth = format & kDepthMask;
  if (colors == kNative) {
    switch (depth) {
      case kDepth1:
        layout->bitCount = 1;
        put(layout, 0, 255, 255, 255);
        put(layout, 1, 0, 0, 0);
        layout->count = 2;
        layout->whiteByte = 0x00;
        break;
      case kDepth4:
        layout->bitCount = 4;
        native4(layout);
        break;
      case kDepth8:
        layout->bitCount = 8;
        native8(layout);
        layout->whiteByte = 63;  // the colour cube's corner
        break;
      case kDepth16:
        if ((format & kLittleEndian) != 0) layout->bitCount = 16;
        break;
      default: break;
    }
  } else if (colors == kGray) {
    switch (depth) {
      case kDepth1: layout->bitCount = 1; break;
      case kDepth4: layout->bitCount = 4; break;
      case kDepth8: layout->bitCount = 8; break;
      // Leaves before the gray table is built: a bit count of 0 would ask for one entry and divide
      // by zero.
      default: return;
    }
    grays(layout, 1 << layout->bitCount);
  } else if (colors == kRgb && depth == kDepth8) {
    std::uint32_t alpha = format & kAlphaMask;
    if ((format & kLittleEndian) != 0 && alpha == kFillerLast) {
      layout->bitCount = 32;
    } else if (alpha == 0) {
      layout->bitCount = 24;
    }
  }
}

}  // namespace pdffilter
