/*
 * Makes the PNG and JPEG inputs of the image tests from formulas, so the same call gives the same
 * picture every time, and supplies the means to judge what was read from them. A test takes a kind
 * from the table, has its file written, lets convert flatten that file to raw RGB and passes the
 * result with its own bitmap to difference. The writers return nothing and report trouble through
 * test assertions, and a failed convert surfaces as an oversized difference.
 */
#include "host/ImageFixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "host/Oracles.h"
#include "host/OwnedBitmap.h"
#include "host/SyntheticPhoto.h"
#include "host/kit/ImageFile.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter::test {

namespace {

constexpr int kGray = PNG_COLOR_TYPE_GRAY, kGrayAlpha = PNG_COLOR_TYPE_GRAY_ALPHA, kPalette = PNG_COLOR_TYPE_PALETTE,
              kRgb = PNG_COLOR_TYPE_RGB, kRgba = PNG_COLOR_TYPE_RGB_ALPHA;

// A sample of `depth` bits at (x, y) for channel c.
unsigned sampleAt(int x, int y, int c, int depth) {
  // Below 8 bits the values run in short diagonal cycles that reach every level; at 1 bit they are
  // plain columns, since 2 * y never changes the lowest bit. Deeper samples use steeper slopes
  // that differ per channel. At (3, 2) in channel 0, v is 6933 + 1954 = 8887, which is kept at 16
  // bits and gives 1110 & 0xFF = 86 at 8.
  const unsigned top = (1u << depth) - 1;
  if (depth < 8) return static_cast<unsigned>(x + 2 * y + c) & top;
  const unsigned v = static_cast<unsigned>(x * (2311 + 400 * c) + y * (977 + 150 * c));
  return depth == 8 ? (v >> 3) & 0xFF : v & 0xFFFF;
}

// Alpha at (x, y): the first columns are fully transparent and fully
// opaque, the rest runs between.
unsigned alphaAt(int x, int y, int depth) {
  const unsigned top = (1u << depth) - 1;
  if (x == 0) return 0;
  if (x == 1) return top;
  // Multiplying by 257 repeats a byte in both halves of a 16-bit value, and the mask drops the
  // upper copy at 8 bits. At (2, 0) the byte is 74, or 0x4A, and the 16-bit alpha is 0x4A4A.
  return (static_cast<unsigned>(x * 37 + y * 53) * 257u) & top;
}

// The 1-bit palette is red and white; deeper ones are spread over the
// colours.
png_color paletteEntry(int index, int depth) {
  // The products wrap modulo 256, and as 53 is odd the red byte alone already differs for all 256
  // indices. Index 2 gives 106, 214 and 86.
  if (depth == 1) return index == 0 ? png_color{255, 0, 0} : png_color{255, 255, 255};
  return png_color{static_cast<png_byte>(index * 53), static_cast<png_byte>(index * 97 + 20),
                   static_cast<png_byte>(index * 151 + 40)};
}

}  // namespace

const std::vector<PngKind>& pngKinds() {
  // Built on first use, so the table is ready even when a parameterised suite asks for it during
  // static initialisation. Tests also pick entries 0, 12 and 24 by position, so new kinds belong
  // at the end.
  static const std::vector<PngKind> kinds = {
      {"gray1", kGray, 1, false, false, 1},
      {"gray2", kGray, 2, false, false, 2},
      {"gray4", kGray, 4, false, false, 4},
      {"gray8", kGray, 8, false, false, 8},
      {"gray16", kGray, 16, false, false, 8},
      // Black transparent: white on white, which is no 1-bit black and
      // white any more.
      {"gray1_trns", kGray, 1, true, false, 4},
      {"gray2_trns", kGray, 2, true, false, 2},
      {"gray4_trns", kGray, 4, true, false, 4},
      {"gray8_trns", kGray, 8, true, false, 8},
      {"gray16_trns", kGray, 16, true, false, 8},
      {"gray_alpha8", kGrayAlpha, 8, false, false, 8},
      {"gray_alpha16", kGrayAlpha, 16, false, false, 8},
      {"palette1", kPalette, 1, false, false, 4},
      {"palette2", kPalette, 2, false, false, 2},
      {"palette4", kPalette, 4, false, false, 4},
      {"palette8", kPalette, 8, false, false, 8},
      {"palette1_trns", kPalette, 1, true, false, 4},
      {"palette2_trns", kPalette, 2, true, false, 2},
      {"palette4_trns", kPalette, 4, true, false, 4},
      {"palette8_trns", kPalette, 8, true, false, 8},
      {"rgb8", kRgb, 8, false, false, 24},
      {"rgb16", kRgb, 16, false, false, 24},
      {"rgb8_trns", kRgb, 8, true, false, 24},
      {"rgb16_trns", kRgb, 16, true, false, 24},
      {"rgba8", kRgba, 8, false, false, 24},
      {"rgba16", kRgba, 16, false, false, 24},
      {"rgba8_interlaced", kRgba, 8, false, true, 24},
      {"gray_alpha8_interlaced", kGrayAlpha, 8, false, true, 8},
      {"palette4_interlaced", kPalette, 4, true, true, 4},
      {"gray16_interlaced", kGray, 16, false, true, 8},
  };
  return kinds;
}

void writePngFixture(const std::string& path, const PngKind& kind, int width, int height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, where setjmp then returns nonzero. The jump
  // target must be in place before the first call that writes.
  if (setjmp(png_jmpbuf(png))) {
    FAIL() << "libpng failed on " << kind.name;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), kind.depth, kind.colorType,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const int depth = kind.depth;
  if (kind.colorType == kPalette) {
    png_color palette[256];
    png_byte alpha[256];
    for (int i = 0; i < (1 << depth); ++i) {
      palette[i] = paletteEntry(i, depth);
      // Wraps modulo 256, giving 160, 231, 46 and 117 for the first four entries, so that palettes
      // blend by varying amounts. The values reach the file only for kinds with a transparent
      // colour.
      alpha[i] = static_cast<png_byte>(160 + 71 * i);
    }
    png_set_PLTE(png, info, palette, 1 << depth);
    if (kind.transparentColor) png_set_tRNS(png, info, alpha, 1 << depth, nullptr);
  } else if (kind.transparentColor) {
    // A colour that occurs: the one at (3, 2); of the few gray levels,
    // black for 1 bit and the first above it deeper.
    png_color_16 level{};
    // The sample at (3, 2) would be white for 1 and 2 bits, and white made transparent over white
    // changes nothing, so a darker level is named. At 8 bits the gray is 86, and the RGB kinds use
    // 86, 18, 205. libpng takes the gray or the three colour fields according to the colour type.
    level.gray = static_cast<png_uint_16>(depth == 1 ? 0 : depth < 8 ? 1 : sampleAt(3, 2, 0, depth));
    level.red = static_cast<png_uint_16>(sampleAt(3, 2, 0, depth));
    level.green = static_cast<png_uint_16>(sampleAt(3, 2, 1, depth));
    level.blue = static_cast<png_uint_16>(sampleAt(3, 2, 2, depth));
    png_set_tRNS(png, info, nullptr, 0, &level);
  }
  // Writes the chunks that come before the pixels, so palette and transparency must have been set
  // by now.
  png_write_info(png, info);
  const int colors = kind.colorType == kRgb || kind.colorType == kRgba ? 3 : 1;
  const bool alpha = (kind.colorType & PNG_COLOR_MASK_ALPHA) != 0;
  const int channels = colors + (alpha ? 1 : 0);
  // Rounded up to whole bytes: 37 pixels of 1 bit take 5.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * channels * depth + 7) / 8;
  std::vector<png_byte> image(rowBytes * height);
  // libpng gets the whole image as row pointers because interlacing goes over the rows in several
  // passes. They point into image, which must keep its size until the write is done.
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < height; ++y) {
    png_bytep row = rows[y] = image.data() + rowBytes * y;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const unsigned v = c < colors ? sampleAt(x, y, c, depth) : alphaAt(x, y, depth);
        const std::size_t i = static_cast<std::size_t>(x) * channels + c;
        if (depth == 16) {
          // PNG stores 16-bit samples high byte first.
          row[2 * i] = static_cast<png_byte>(v >> 8);
          row[2 * i + 1] = static_cast<png_byte>(v);
        } else if (depth == 8) {
          row[i] = static_cast<png_byte>(v);
        } else {
          // The leftmost sample takes the highest bits. At 2 bits, sample 5 goes to byte 1 with a
          // shift of 8 - 2 - 2 = 4. Combining with OR works because the vector starts zeroed.
          row[i * depth / 8] |= static_cast<png_byte>(v << (8 - depth - (i * depth) % 8));
        }
      }
    }
  }
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only on closing, so a failed write can first show here.
  ASSERT_EQ(std::fclose(file), 0);
}

void writeJpegFixture(const std::string& path, int components, int width, int height, int densityUnit, int density) {
  OwnedBitmap photo(width, height, 24);
  paintPhoto(photo.bitmap);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler is installed before jpeg_create_compress, which already reports through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // Chooses the file's colour space from in_color_space, which therefore has to be set first. It
  // also resets the density, so the density fields are filled in afterwards.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 92, TRUE);
  if (densityUnit != 0) {
    info.write_JFIF_header = TRUE;
    info.density_unit = static_cast<UINT8>(densityUnit);
    info.X_density = info.Y_density = static_cast<UINT16>(density);
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * components);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* bgr = photo.row(y);
    for (int x = 0; x < width; ++x) {
      const int r = bgr[3 * x + 2], g = bgr[3 * x + 1], b = bgr[3 * x];
      JSAMPLE* out = row.data() + static_cast<std::size_t>(x) * components;
      if (components == 1) {
        out[0] = static_cast<JSAMPLE>((299 * r + 587 * g + 114 * b + 500) / 1000);
      } else if (components == 3) {
        out[0] = static_cast<JSAMPLE>(r), out[1] = static_cast<JSAMPLE>(g), out[2] = static_cast<JSAMPLE>(b);
      } else {
        // Adobe's inverted inks: each sample is 255 minus the ink.
        const int light = std::max(r, std::max(g, b));
        // Black ink is what the brightest channel lacks, and the other inks are scaled to that
        // brightness. For 200, 100, 50 the samples are 255, 128, 64 and 200, and 128 * 200 / 255
        // leads back to 100. Pure black has no brightness to divide by and gets no coloured ink.
        out[3] = static_cast<JSAMPLE>(light);
        for (int c = 0; c < 3; ++c) {
          const int channel = c == 0 ? r : c == 1 ? g : b;
          out[c] = static_cast<JSAMPLE>(light == 0 ? 255 : 255 - (light - channel) * 255 / light);
        }
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  ASSERT_EQ(std::fclose(file), 0);
}

bool haveConvert() { return runCommand("command -v convert"); }

std::vector<std::uint8_t> flattenedByConvert(const std::string& path) {
  // The rgb: prefix asks convert for bare samples without a header, so the size cannot be read
  // from the file and difference checks it by length. Paths stand in single quotes and must not
  // contain one.
  const std::string out = path + ".flat.rgb";
  if (!runCommand("convert '" + path + "' -background white -alpha remove -flatten -depth 8 'rgb:" + out + "'")) {
    return {};
  }
  return readWholeFile(out);
}

Difference difference(const HostBitmap& bitmap, const std::vector<std::uint8_t>& rgb) {
  Difference d;
  const std::size_t samples = static_cast<std::size_t>(bitmap.width) * bitmap.height * 3;
  if (rgb.size() != samples) {
    // No two 8-bit samples differ by more than 255, so 1000 fails the limit on largest in every
    // test; mean stays 0 and does not show the mismatch.
    d.largest = 1000;
    return d;
  }
  double total = 0;
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      unsigned char got[3];
      host::pixelColor(bitmap, x, y, got);
      const std::uint8_t* want = rgb.data() + (static_cast<std::size_t>(y) * bitmap.width + x) * 3;
      for (int c = 0; c < 3; ++c) {
        const int e = std::abs(got[c] - want[c]);
        d.largest = std::max(d.largest, e);
        total += e;
      }
    }
  }
  d.mean = total / static_cast<double>(samples);
  return d;
}

}  // namespace pdffilter::test
