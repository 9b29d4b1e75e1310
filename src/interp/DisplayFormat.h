#pragma once

// The display formats the runs ask the interpreter for, and what each means
// for the Windows bitmap header and colour table of a display image.
#include <cstdint>

namespace pdffilter {

// The display format word for a host bitmap of the given depth: always the
// host's own pixel layout, bottom row first.
std::uint32_t displayFormatFor(std::int32_t bitsPerPixel);
// The same for a page whose samples are all gray levels: at 8 bits the
// device's 256 grays, which hold every level undithered, rather than the
// colour palette.
std::uint32_t displayFormatForGrayPage(std::int32_t bitsPerPixel);

// A Windows bitmap information header (BITMAPINFOHEADER).
struct BitmapHeader {
  std::uint32_t size;
  std::int32_t width;
  std::int32_t height;
  std::uint16_t planes;
  std::uint16_t bitCount;
  std::uint32_t compression;
  std::uint32_t imageSize;
  std::int32_t xPelsPerMeter;
  std::int32_t yPelsPerMeter;
  std::uint32_t colorsUsed;
  std::uint32_t colorsImportant;
};
static_assert(sizeof(BitmapHeader) == 40);

// The bit count and colour table of a display format.  entries holds count
// entries of red, green, blue, flags.  A bit count of 0 marks a format that
// no run asks for; its rows are never delivered.
struct FormatLayout {
  std::uint16_t bitCount;
  std::uint16_t count;
  // The byte whose pixels are white: what pads a row to a wider bitmap.
  std::uint8_t whiteByte;
  std::uint8_t entries[256 * 4];
};
void describeFormat(std::uint32_t format, FormatLayout* layout);

}  // namespace pdffilter
