#pragma once

// Image files of every PNG kind and JPEG made at test time with libpng and
// libjpeg, and ImageMagick's view of a file laid over white, the oracle the
// image reader and the save and render round trips are held to.
#include <cstdint>
#include <string>
#include <vector>

#include "host/kernel/HostBitmap.h"

namespace pdffilter::test {

struct PngKind {
  const char* name;
  int colorType;  // PNG_COLOR_TYPE_*
  int depth;
  bool transparentColor;  // a tRNS chunk
  bool interlaced;
  int bitmapBits;  // the depth the reader gives the bitmap
};

// Every colour type at every depth, with and without tRNS, a few
// interlaced.  Palettes of 1 bit are red and white.
const std::vector<PngKind>& pngKinds();

// Writes a PNG of the kind: samples vary across the image, alpha (where
// there is any) runs through fully transparent, fully opaque and between.
void writePngFixture(const std::string& path, const PngKind& kind, int width, int height);

// Writes a JPEG of the photograph-like picture: 3 components (YCbCr),
// 1 (gray) or 4 (CMYK, with Adobe's marker and its inverted inks); a
// density unit of 1 (dots per inch) or 2 (per centimetre) with the density.
void writeJpegFixture(const std::string& path, int components, int width, int height, int densityUnit = 0,
                      int density = 0);

// Whether ImageMagick's convert is there; the tests that need it skip
// without it.
bool haveConvert();

// The image as convert lays it over white: width * height * 3 bytes of
// red, green, blue, top row first; empty when convert fails.
std::vector<std::uint8_t> flattenedByConvert(const std::string& path);

// The largest difference of one sample between the bitmap and the RGB
// samples, and the mean difference per sample.
struct Difference {
  int largest = 0;
  double mean = 0;
};
Difference difference(const HostBitmap& bitmap, const std::vector<std::uint8_t>& rgb);

}  // namespace pdffilter::test
