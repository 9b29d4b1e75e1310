#pragma once

// A kit bitmap that a test owns: created with the kernel's pixels and
// colour table, released at the end of the scope.
#include <cstdint>
#include <string>
#include <vector>

#include "host/kernel/HostBitmap.h"

namespace pdffilter::test {

class OwnedBitmap {
 public:
  OwnedBitmap() : bitmap{} {}
  // A bitmap of the depth and row order; 1-bit ones get the colour table
  // given (true: white then black, as a PBM file reads).
  OwnedBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel, std::int32_t rowOrder = 1,
              bool whiteFirst = false);
  OwnedBitmap(const OwnedBitmap&) = delete;
  OwnedBitmap& operator=(const OwnedBitmap&) = delete;
  ~OwnedBitmap();

  HostBitmap* get() { return &bitmap; }
  // The bytes of row y counted from the top, wherever the row order puts it.
  std::uint8_t* row(std::int32_t y);
  // Black (1) or white (0) pixels of a 1-bit bitmap, y from the top.
  void setBlack(std::int32_t x, std::int32_t y, bool black);
  // The rows, top row first, each (width + 7) / 8 bytes with 1 for a
  // pixel whose colour is dark, tail bits cleared: what a decoder of the
  // bilevel encodings must give back.
  std::vector<std::uint8_t> blackBits() const;

  HostBitmap bitmap;
};

// Reads an image file (PBM, PNG) as a bitmap; fails the test otherwise.
void loadImage(const std::string& path, OwnedBitmap& into);

}  // namespace pdffilter::test
