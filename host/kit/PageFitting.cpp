/*
 * Turns a page size given as text into whole points, and lays an image out on a white canvas of
 * that page's proportions. parsePageSize tries the names first, then splits the text at its x into
 * two sides with units. fitOnPage works out a factor and a resolution, settles which depth and
 * colour table can show white, creates and whitens the canvas, and copies the rows in.
 */
#include "host/kit/PageFitting.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFormats.h"

namespace pdffilter::host {

namespace {

struct NamedSize {
  const char* name;
  PageSize size;
};

// ISO sizes rounded to whole points, as other PDF tools round them.
constexpr NamedSize kNamedSizes[] = {
    {"a3", {842, 1191}}, {"a4", {595, 842}}, {"a5", {420, 595}}, {"letter", {612, 792}}, {"legal", {612, 1008}},
};

std::string lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Points in one unit; 0 for no unit.
double unitPoints(const std::string& unit) {
  if (unit == "pt") return 1;
  if (unit == "in") return 72;
  if (unit == "mm") return 72 / 25.4;
  if (unit == "cm") return 72 / 2.54;
  return 0;
}

// "210mm" into 210 and "mm"; false when the number is not one.
bool splitSide(const std::string& text, double* number, std::string* unit) {
  std::size_t end = 0;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
  // No sign or exponent gets through. A lone point does, and reads as 0, which parsePageSize then
  // refuses by its range.
  if (end == 0 || end > 12 || text.find('.') != text.rfind('.')) return false;
  *number = std::strtod(text.substr(0, end).c_str(), nullptr);
  *unit = text.substr(end);
  return true;
}

// Index x of a row of 1, 2, 4 or 8 bits a pixel.
inline unsigned indexAt(const std::uint8_t* row, std::int64_t x, int bits) {
  // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 gives shift 4 and x = 1 gives
  // shift 0.
  const int perByte = 8 / bits;
  const int shift = 8 - bits * static_cast<int>(x % perByte + 1);
  return (row[x / perByte] >> shift) & ((1u << bits) - 1);
}

inline void setIndex(std::uint8_t* row, std::int64_t x, int bits, unsigned index) {
  const int perByte = 8 / bits;
  const int shift = 8 - bits * static_cast<int>(x % perByte + 1);
  // Only this pixel's bits are cleared, so its neighbours in the byte survive; the index is not
  // masked and must fit the depth.
  const unsigned mask = ((1u << bits) - 1) << shift;
  row[x / perByte] = static_cast<std::uint8_t>((row[x / perByte] & ~mask) | (index << shift));
}

// The index of white in the table, or a free index made white; -1 when
// the table is full without it.
int whiteIndex(HostBitmap* bitmap) {
  for (int i = 0; i < bitmap->colorCount; ++i) {
    const std::uint8_t* c = bitmap->colors + 4 * i;
    if (c[0] == 255 && c[1] == 255 && c[2] == 255) return i;
  }
  // A 1-bit table with two colours, neither of them white, ends here and sends the page to 24
  // bits.
  if (bitmap->colorCount >= 1 << bitmap->bitsPerPixel) return -1;
  image::setColor(bitmap, bitmap->colorCount, 255, 255, 255);
  return bitmap->colorCount++;
}

}  // namespace

std::string parsePageSize(const std::string& text, PageSize* out) {
  const std::string name = lower(text);
  for (const NamedSize& named : kNamedSizes) {
    if (name == named.name) {
      *out = named.size;
      return {};
    }
  }
  const std::string usage = "is not a page size: A3, A4, A5, Letter, Legal, or WxH with pt, mm, cm or in";
  const std::size_t by = name.find('x');
  if (by == std::string::npos) return usage;
  double width = 0, height = 0;
  std::string widthUnit, heightUnit;
  if (!splitSide(name.substr(0, by), &width, &widthUnit) || !splitSide(name.substr(by + 1), &height, &heightUnit)) {
    return usage;
  }
  // 8.5x11in takes inches for both sides; a unit after the width alone leaves the height without
  // one and is refused.
  if (widthUnit.empty()) widthUnit = heightUnit;
  if (unitPoints(widthUnit) == 0 || unitPoints(heightUnit) == 0) return usage;
  const double points[2] = {width * unitPoints(widthUnit), height * unitPoints(heightUnit)};
  for (double side : points) {
    // The limits lie half a point outside 1 and kMaxPageSide, so the rounding below stays within
    // them.
    if (!(side >= 0.5 && side < kMaxPageSide + 0.5)) {
      return "is not a page size from 1 point to " + std::to_string(kMaxPageSide / 72) + " inches a side";
    }
  }
  // 210mm is 595.28 points and becomes 595; 297mm is 841.89 and becomes 842.
  out->width = static_cast<int>(std::lround(points[0]));
  out->height = static_cast<int>(std::lround(points[1]));
  return {};
}

bool fitOnPage(const HostBitmap& image, PageSize page, HostBitmap* canvas, int* resolution, std::string* error) {
  std::memset(canvas, 0, sizeof *canvas);
  const std::int64_t width = image.width, height = image.height;
  // The resolution at which the image just fits, rounded up (the image
  // never spills over), and the whole factor that takes it above 72 dpi.
  auto fitting = [&](std::int64_t factor) {
    // For 100 by 100 pixels on 595 by 842 points, factor 1 gives 13 dpi across and 9 down, and
    // both sides fit only at the larger. Factor 6 is the first to pass 72, with 73 dpi.
    const std::int64_t across = (72 * width * factor + page.width - 1) / page.width;
    const std::int64_t down = (72 * height * factor + page.height - 1) / page.height;
    return across > down ? across : down;
  };
  std::int64_t factor = 1;
  while (fitting(factor) <= 72) ++factor;
  const std::int64_t dpi = fitting(factor);
  // The canvas at that resolution: the page's size in pixels, rounded down,
  // which the writer's rounding up brings back to the page's points.
  const std::int64_t canvasWidth = page.width * dpi / 72;
  // At 73 dpi, 595 by 842 points become 603 by 853 pixels. Above 72 dpi a pixel is smaller than a
  // point, so rounding down loses less than a point.
  const std::int64_t canvasHeight = page.height * dpi / 72;
  const int bits = image.bitsPerPixel;
  // A working copy of the colours, since whiteIndex may add one and the image must not change.
  HostBitmap table{};
  std::uint8_t colors[4 * 256] = {};
  table.colors = colors;
  table.bitsPerPixel = bits;
  int white = -1;
  if (bits <= 8) {
    std::memcpy(colors, image.colors, 4 * static_cast<std::size_t>(1 << bits));
    table.colorCount = image.colorCount;
    white = whiteIndex(&table);
  }
  // A full table without white: the page goes to 24 bits.
  const int canvasBits = bits <= 8 && white < 0 ? 24 : bits;
  const unsigned pixelBytes = canvasBits < 8 ? 1 : static_cast<unsigned>(canvasBits / 8);
  // Checked in 64 bits, before the sides are narrowed to 32 and memory is taken.
  if (!image::checkImageSize(static_cast<std::uint64_t>(canvasWidth), static_cast<std::uint64_t>(canvasHeight),
                             pixelBytes, error)) {
    return false;
  }
  if (!hostBitmapCreate(canvas, static_cast<std::int32_t>(canvasWidth), static_cast<std::int32_t>(canvasHeight),
                        canvasBits, image.rowOrder)) {
    return image::fail(error, "out of memory for the page's canvas");
  }
  canvas->xResolution = canvas->yResolution = static_cast<std::int32_t>(dpi);
  *resolution = static_cast<int>(dpi);
  const std::size_t rowBytes = static_cast<std::size_t>(canvas->bytesPerLine);
  if (canvasBits <= 8) {
    std::memcpy(canvas->colors, colors, sizeof colors);
    canvas->colorCount = table.colorCount;
    std::uint8_t fill = 0;
    // Repeats the white index through the byte: index 2 at 2 bits gives 10101010, while 8 bits
    // take a single pass.
    for (int at = 0; at < 8; at += canvasBits) fill = static_cast<std::uint8_t>(fill << canvasBits | white);
    std::memset(canvas->pixels, fill, rowBytes * static_cast<std::size_t>(canvasHeight));
  } else if (canvasBits == 16) {
    // Each pixel is 0x7FFF, low byte first: all three colours full at five bits each.
    for (std::size_t i = 0; i + 1 < rowBytes * static_cast<std::size_t>(canvasHeight); i += 2) {
      canvas->pixels[i] = 0xFF, canvas->pixels[i + 1] = 0x7F;
    }
  } else {
    std::memset(canvas->pixels, 0xFF, rowBytes * static_cast<std::size_t>(canvasHeight));
  }
  // Neither margin is negative, since the resolution was rounded up. An odd spare pixel goes to
  // the far side: 603 - 600 leaves 1 on the left and 2 on the right.
  const std::int64_t left = (canvasWidth - width * factor) / 2;
  const std::int64_t top = (canvasHeight - height * factor) / 2;
  std::vector<std::uint8_t> rgb;
  // Sized only when a palette image goes to a 24-bit canvas; the tests of rgb.empty() below rely
  // on that.
  if (bits <= 8 && canvasBits == 24) rgb.resize(static_cast<std::size_t>(width) * 3);
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* in = image::rowAt(image, static_cast<int>(y));
    if (!rgb.empty()) {
      image::rgbRow(image, static_cast<int>(y), rgb.data());
      in = rgb.data();
    }
    std::uint8_t* first = image::rowAt(*canvas, static_cast<int>(top + y * factor));
    if (canvasBits < 8 || (canvasBits == 8 && bits == 8)) {
      for (std::int64_t x = 0; x < width; ++x) {
        // Indices carry over unchanged, because the canvas table is the image's with at most white
        // added.
        const unsigned index = canvasBits == 8 ? in[x] : indexAt(in, x, bits);
        for (std::int64_t k = 0; k < factor; ++k) {
          const std::int64_t at = left + x * factor + k;
          if (canvasBits == 8) {
            first[at] = static_cast<std::uint8_t>(index);
          } else {
            setIndex(first, at, canvasBits, index);
          }
        }
      }
    } else {
      // 24 bits from a palette (as RGB, stored blue first), or 16, 24 and
      // 32 bits as they are.
      const std::size_t step = static_cast<std::size_t>(canvasBits / 8);
      for (std::int64_t x = 0; x < width; ++x) {
        std::uint8_t pixel[4];
        if (!rgb.empty()) {
          pixel[0] = in[3 * x + 2], pixel[1] = in[3 * x + 1], pixel[2] = in[3 * x];
        } else {
          std::memcpy(pixel, in + step * static_cast<std::size_t>(x), step);
        }
        for (std::int64_t k = 0; k < factor; ++k) {
          std::memcpy(first + step * static_cast<std::size_t>(left + x * factor + k), pixel, step);
        }
      }
    }
    // Repeats the finished row for the rest of the factor; whole rows can be copied because the
    // margins are already white.
    for (std::int64_t k = 1; k < factor; ++k) {
      std::memcpy(image::rowAt(*canvas, static_cast<int>(top + y * factor + k)), first, rowBytes);
    }
  }
  return true;
}

}  // namespace pdffilter::host
