#pragma once

// The host kit's bitmap record.  The fields the module reads sit at the
// offsets the module expects (width 12, height 16, bits per pixel 20, bytes
// per line 24, row order 48); the rest is the kit's own.  In 32-bit builds
// it is 164 bytes, the record size the module passes to the bitmap
// operations.
#include <cstddef>
#include <cstdint>

struct HostBitmap {
  std::int32_t signature;  // kHostBitmapSignature when initialised
  std::int32_t flags;
  std::int32_t reserved8;
  std::int32_t width;
  std::int32_t height;
  std::int32_t bitsPerPixel;
  std::int32_t bytesPerLine;
  std::int32_t colorCount;  // entries in colors
  std::int32_t xResolution;
  std::int32_t yResolution;
  std::int32_t ownsPixels;  // pixels were allocated by the kernel
  std::int32_t reserved44;
  std::int32_t rowOrder;  // 1: row 0 is the top row
  std::int32_t reserved52;
  std::uint8_t* pixels;  // bytesPerLine * height bytes
  std::uint8_t* colors;  // colorCount entries of blue, green, red, 0
  std::uint8_t reserved[164 - 56 - 2 * sizeof(void*)];
};

constexpr std::int32_t kHostBitmapSignature = 0x50464248;  // "HBFP"

static_assert(offsetof(HostBitmap, width) == 12);
static_assert(offsetof(HostBitmap, height) == 16);
static_assert(offsetof(HostBitmap, bitsPerPixel) == 20);
static_assert(offsetof(HostBitmap, bytesPerLine) == 24);
static_assert(offsetof(HostBitmap, rowOrder) == 48);
#if defined(__i386__)
static_assert(sizeof(HostBitmap) == 164);
#endif
