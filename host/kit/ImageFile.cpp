#include "host/kit/ImageFile.h"

#if !defined(PDFFILTER_KIT_NO_PNG)
#include <png.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"

namespace pdffilter::host {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::uint8_t* rowAt(const HostBitmap& bitmap, int y) {
  int stored = bitmap.rowOrder == 1 ? y : bitmap.height - 1 - y;
  return bitmap.pixels + static_cast<std::size_t>(bitmap.bytesPerLine) * static_cast<std::size_t>(stored);
}

void setColor(HostBitmap* bitmap, int index, int red, int green, int blue) {
  bitmap->colors[4 * index + 0] = static_cast<std::uint8_t>(blue);
  bitmap->colors[4 * index + 1] = static_cast<std::uint8_t>(green);
  bitmap->colors[4 * index + 2] = static_cast<std::uint8_t>(red);
  bitmap->colors[4 * index + 3] = 0;
}

void grayRamp(HostBitmap* bitmap, int bits) {
  int count = 1 << bits;
  for (int i = 0; i < count; ++i) {
    int level = i * 255 / (count - 1);
    setColor(bitmap, i, level, level, level);
  }
  bitmap->colorCount = count;
}

bool fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

// The samples of a row of a bitmap with a gray table: palette indices
// widened to 8-bit levels.
void grayRow(const HostBitmap& bitmap, const std::uint8_t* source, std::uint8_t* out) {
  const int bits = bitmap.bitsPerPixel;
  const int perByte = 8 / bits;
  const int mask = (1 << bits) - 1;
  for (int x = 0; x < bitmap.width; ++x) {
    const int shift = 8 - bits * (x % perByte + 1);
    out[x] = bitmap.colors[4 * ((source[x / perByte] >> shift) & mask)];
  }
}

// Row y, counted from the top, as red, green, blue samples.
void rgbRow(const HostBitmap& bitmap, int y, std::uint8_t* out) {
  const std::uint8_t* row = rowAt(bitmap, y);
  const int bits = bitmap.bitsPerPixel;
  const int width = bitmap.width;
  if (bits <= 8) {
    const int perByte = 8 / bits;
    const int mask = (1 << bits) - 1;
    for (int x = 0; x < width; ++x) {
      const int shift = 8 - bits * (x % perByte + 1);
      const std::uint8_t* c = bitmap.colors + 4 * ((row[x / perByte] >> shift) & mask);
      out[3 * x] = c[2];
      out[3 * x + 1] = c[1];
      out[3 * x + 2] = c[0];
    }
  } else if (bits == 16) {
    for (int x = 0; x < width; ++x) {
      const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
      const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
      out[3 * x] = static_cast<std::uint8_t>(r << 3 | r >> 2);
      out[3 * x + 1] = static_cast<std::uint8_t>(g << 3 | g >> 2);
      out[3 * x + 2] = static_cast<std::uint8_t>(b << 3 | b >> 2);
    }
  } else {
    const int step = bits / 8;
    for (int x = 0; x < width; ++x) {
      out[3 * x] = row[step * x + 2];
      out[3 * x + 1] = row[step * x + 1];
      out[3 * x + 2] = row[step * x];
    }
  }
}

// ---- PNG ------------------------------------------------------------------
// (left out of the Windows kit, which has no libpng: PNM only there)
#if !defined(PDFFILTER_KIT_NO_PNG)

bool readPng(std::FILE* file, HostBitmap* out, std::string* error, int rowOrder) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return fail(error, "out of memory");
  }
  std::vector<std::uint8_t> row;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    hostBitmapRelease(out);
    return fail(error, "damaged PNG file");
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  int depth = png_get_bit_depth(png, info);
  int type = png_get_color_type(png, info);
  if (depth == 16) png_set_strip_16(png);
  if (type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  if (type == PNG_COLOR_TYPE_GRAY_ALPHA) type = PNG_COLOR_TYPE_GRAY;
  if (type == PNG_COLOR_TYPE_RGB_ALPHA) type = PNG_COLOR_TYPE_RGB;
  int bits;
  if (type == PNG_COLOR_TYPE_RGB) {
    png_set_bgr(png);
    bits = 24;
  } else {
    bits = depth == 16 ? 8 : depth;
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (width > 0x7FFF'FFFF || height > 0x7FFF'FFFF ||
      !hostBitmapCreate(out, static_cast<int>(width), static_cast<int>(height), bits, rowOrder)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return fail(error, "image too large");
  }
  if (type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &palette, &count);
    for (int i = 0; i < count && i < 256; ++i) setColor(out, i, palette[i].red, palette[i].green, palette[i].blue);
    out->colorCount = count;
  } else if (bits <= 8) {
    grayRamp(out, bits);
  }
  png_uint_32 xPerMetre = 0, yPerMetre = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xPerMetre, &yPerMetre, &unit) && unit == PNG_RESOLUTION_METER) {
    out->xResolution = static_cast<int>((xPerMetre * 254 + 5000) / 10000);
    out->yResolution = static_cast<int>((yPerMetre * 254 + 5000) / 10000);
  }
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = rowAt(*out, static_cast<int>(y));
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}
#endif

bool isGrayTable(const HostBitmap& bitmap, int bits) {
  int count = 1 << bits;
  if (bitmap.colorCount != count) return false;
  for (int i = 0; i < count; ++i) {
    int level = i * 255 / (count - 1);
    const std::uint8_t* c = bitmap.colors + 4 * i;
    if (c[0] != level || c[1] != level || c[2] != level) return false;
  }
  return true;
}

#if !defined(PDFFILTER_KIT_NO_PNG)
bool writePng(std::FILE* file, const HostBitmap& bitmap, std::string* error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return fail(error, "out of memory");
  }
  std::vector<std::uint8_t> block(bitmap.bitsPerPixel == 16 ? static_cast<std::size_t>(bitmap.width) * 3 * 64 : 0);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail(error, "cannot write PNG file");
  }
  png_init_io(png, file);
  int bits = bitmap.bitsPerPixel;
  bool indexed = bits <= 8;
  bool gray = indexed && isGrayTable(bitmap, bits);
  int type = indexed ? (gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE) : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width), static_cast<png_uint_32>(bitmap.height),
               indexed ? bits : 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed && !gray) {
    png_color palette[256] = {};
    // Every index the depth can hold gets an entry (the table's own past
    // its colour count): libpng refuses a row with an index beyond the
    // palette.
    const int count = 1 << bits;
    for (int i = 0; i < count; ++i) {
      palette[i].red = bitmap.colors[4 * i + 2];
      palette[i].green = bitmap.colors[4 * i + 1];
      palette[i].blue = bitmap.colors[4 * i + 0];
    }
    png_set_PLTE(png, info, palette, count);
  }
  if (bitmap.xResolution > 0 && bitmap.yResolution > 0) {
    png_set_pHYs(png, info, static_cast<png_uint_32>(bitmap.xResolution * 10000 / 254),
                 static_cast<png_uint_32>(bitmap.yResolution * 10000 / 254), PNG_RESOLUTION_METER);
  }
  // Rendered pages are large and mostly flat: a fast zlib level with the
  // one-row "up" filter keeps the file small at a fraction of the default
  // level's time.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  // 24- and 32-bit rows go to libpng as they are stored (it swaps blue and
  // red and drops the filler byte itself); 16-bit rows are widened a
  // block of rows at a time.
  const bool direct = indexed || bits == 24 || bits == 32;
  if (bits == 24 || bits == 32) png_set_bgr(png);
  if (bits == 32) png_set_filler(png, 0, PNG_FILLER_AFTER);
  constexpr int kBlockRows = 64;
  std::vector<png_bytep> rows(kBlockRows);
  for (int first = 0; first < bitmap.height; first += kBlockRows) {
    const int count = bitmap.height - first < kBlockRows ? bitmap.height - first : kBlockRows;
    for (int k = 0; k < count; ++k) {
      if (direct) {
        rows[k] = const_cast<png_bytep>(rowAt(bitmap, first + k));
      } else {
        rows[k] = block.data() + static_cast<std::size_t>(k) * 3 * bitmap.width;
        rgbRow(bitmap, first + k, rows[k]);
      }
    }
    png_write_rows(png, rows.data(), static_cast<png_uint_32>(count));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

#endif

// ---- PNM ------------------------------------------------------------------

// Reads the next header number, skipping white space and comments.
bool pnmNumber(std::FILE* file, long* value) {
  int c = std::fgetc(file);
  for (;;) {
    while (c != EOF && std::isspace(c)) c = std::fgetc(file);
    if (c != '#') break;
    while (c != EOF && c != '\n') c = std::fgetc(file);
  }
  if (c == EOF || !std::isdigit(c)) return false;
  long n = 0;
  while (c != EOF && std::isdigit(c)) {
    n = n * 10 + (c - '0');
    if (n > 0x7FFFFFFF) return false;
    c = std::fgetc(file);
  }
  *value = n;
  return true;  // the single white space after the number is consumed
}

bool readPnm(std::FILE* file, HostBitmap* out, std::string* error, int rowOrder) {
  char magic[2];
  if (std::fread(magic, 1, 2, file) != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') {
    return fail(error, "not a PNG or PNM file");
  }
  int kind = magic[1] - '0';
  bool ascii = kind <= 3;
  int channels = (kind == 3 || kind == 6) ? 3 : 1;
  bool bilevel = kind == 1 || kind == 4;
  long width = 0, height = 0, maxValue = 1;
  if (!pnmNumber(file, &width) || !pnmNumber(file, &height) || (!bilevel && !pnmNumber(file, &maxValue)) || width < 1 ||
      height < 1 || maxValue < 1 || maxValue > 65535) {
    return fail(error, "damaged PNM header");
  }
  int bits = bilevel ? 1 : channels == 3 ? 24 : 8;
  if (!hostBitmapCreate(out, static_cast<int>(width), static_cast<int>(height), bits, rowOrder)) {
    return fail(error, "image too large");
  }
  if (bilevel) {
    setColor(out, 0, 255, 255, 255);
    setColor(out, 1, 0, 0, 0);
    out->colorCount = 2;
  } else if (channels == 1) {
    grayRamp(out, 8);
  }
  auto sample = [&](long* value) -> bool {
    if (ascii) {
      if (bilevel) {
        int c = std::fgetc(file);
        while (c != EOF && (std::isspace(c) || c == '#')) {
          if (c == '#') {
            while (c != EOF && c != '\n') c = std::fgetc(file);
          }
          c = std::fgetc(file);
        }
        if (c != '0' && c != '1') return false;
        *value = c - '0';
        return true;
      }
      return pnmNumber(file, value);
    }
    int hi = std::fgetc(file);
    if (hi == EOF) return false;
    if (maxValue < 256) {
      *value = hi;
      return true;
    }
    int lo = std::fgetc(file);
    if (lo == EOF) return false;
    *value = hi << 8 | lo;
    return true;
  };
  std::size_t packed = static_cast<std::size_t>((width + 7) / 8);
  for (long y = 0; y < height; ++y) {
    std::uint8_t* row = rowAt(*out, static_cast<int>(y));
    if (kind == 4) {
      if (std::fread(row, 1, packed, file) != packed)
        return hostBitmapRelease(out), fail(error, "PNM file is cut short");
      continue;
    }
    for (long x = 0; x < width; ++x) {
      long v[3] = {0, 0, 0};
      for (int k = 0; k < channels; ++k) {
        if (!sample(&v[k])) return hostBitmapRelease(out), fail(error, "PNM file is cut short");
        if (!bilevel) v[k] = (v[k] * 255 + maxValue / 2) / maxValue;
      }
      if (bilevel) {
        if (v[0]) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
      } else if (channels == 1) {
        row[x] = static_cast<std::uint8_t>(v[0]);
      } else {
        row[3 * x + 0] = static_cast<std::uint8_t>(v[2]);
        row[3 * x + 1] = static_cast<std::uint8_t>(v[1]);
        row[3 * x + 2] = static_cast<std::uint8_t>(v[0]);
      }
    }
  }
  return true;
}

bool writePnm(std::FILE* file, const HostBitmap& bitmap, std::string* error) {
  int bits = bitmap.bitsPerPixel;
  auto level = [&](int i) -> int {
    const std::uint8_t* c = bitmap.colors + 4 * i;
    return c[0] == c[1] && c[1] == c[2] && (c[0] == 0 || c[0] == 255) ? c[0] : -1;
  };
  bool blackWhite = bits == 1 && bitmap.colorCount == 2 && level(0) >= 0 && level(1) >= 0 && level(0) != level(1);
  bool gray = bits <= 8 && isGrayTable(bitmap, bits);
  int kind = blackWhite ? 4 : gray ? 5 : 6;
  if (std::fprintf(file, "P%d\n%d %d\n%s", kind, bitmap.width, bitmap.height, kind != 4 ? "255\n" : "") < 0) {
    return fail(error, "cannot write PNM file");
  }
  const std::size_t rowBytes = kind == 4   ? static_cast<std::size_t>((bitmap.width + 7) / 8)
                               : kind == 5 ? static_cast<std::size_t>(bitmap.width)
                                           : static_cast<std::size_t>(bitmap.width) * 3;
  // PBM: 1 is black, whichever index the table makes black.
  const bool whiteFirst = kind == 4 && bitmap.colors[0] + bitmap.colors[1] + bitmap.colors[2] >
                                           bitmap.colors[4] + bitmap.colors[5] + bitmap.colors[6];
  // 8-bit gray rows are the file's samples as they are stored.
  const bool direct = kind == 5 && bits == 8;
  // Rows are converted a block at a time and written with one call each.
  const int blockRows = static_cast<int>(std::max<std::size_t>(1, (1u << 20) / (rowBytes + 1)));
  std::vector<std::uint8_t> block(direct ? 0 : rowBytes * static_cast<std::size_t>(blockRows));
  for (int first = 0; first < bitmap.height; first += blockRows) {
    const int count = std::min(blockRows, bitmap.height - first);
    if (direct) {
      for (int k = 0; k < count; ++k) {
        if (std::fwrite(rowAt(bitmap, first + k), 1, rowBytes, file) != rowBytes) {
          return fail(error, "cannot write PNM file");
        }
      }
      continue;
    }
    for (int k = 0; k < count; ++k) {
      std::uint8_t* out = block.data() + rowBytes * static_cast<std::size_t>(k);
      const std::uint8_t* source = rowAt(bitmap, first + k);
      if (kind == 4) {
        for (std::size_t i = 0; i < rowBytes; ++i)
          out[i] = whiteFirst ? source[i] : static_cast<std::uint8_t>(~source[i]);
        if (bitmap.width % 8 != 0) out[rowBytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - bitmap.width % 8));
      } else if (kind == 5) {
        grayRow(bitmap, source, out);
      } else {
        rgbRow(bitmap, first + k, out);
      }
    }
    const std::size_t n = rowBytes * static_cast<std::size_t>(count);
    if (std::fwrite(block.data(), 1, n, file) != n) return fail(error, "cannot write PNM file");
  }
  return true;
}

bool endsWith(const std::string& text, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
  }
  return true;
}

}  // namespace

void pixelColor(const HostBitmap& bitmap, int x, int y, unsigned char rgb[3]) {
  const std::uint8_t* row = rowAt(bitmap, y);
  int bits = bitmap.bitsPerPixel;
  if (bits <= 8) {
    int perByte = 8 / bits;
    int shift = 8 - bits * (x % perByte + 1);
    int index = (row[x / perByte] >> shift) & ((1 << bits) - 1);
    const std::uint8_t* c = bitmap.colors + 4 * index;
    rgb[0] = c[2];
    rgb[1] = c[1];
    rgb[2] = c[0];
  } else if (bits == 16) {
    unsigned v = row[2 * x] | row[2 * x + 1] << 8;
    unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    rgb[0] = static_cast<unsigned char>(r << 3 | r >> 2);
    rgb[1] = static_cast<unsigned char>(g << 3 | g >> 2);
    rgb[2] = static_cast<unsigned char>(b << 3 | b >> 2);
  } else {
    int step = bits / 8;
    rgb[0] = row[step * x + 2];
    rgb[1] = row[step * x + 1];
    rgb[2] = row[step * x + 0];
  }
}

bool readImageFile(const std::string& path, HostBitmap* out, std::string* error, int rowOrder) {
  std::memset(out, 0, sizeof *out);
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(error, "cannot open " + path);
  unsigned char signature[8] = {};
  std::size_t got = std::fread(signature, 1, 8, file.get());
  std::rewind(file.get());
#if !defined(PDFFILTER_KIT_NO_PNG)
  if (got == 8 && png_sig_cmp(signature, 0, 8) == 0) return readPng(file.get(), out, error, rowOrder);
#else
  (void)got;
#endif
  return readPnm(file.get(), out, error, rowOrder);
}

bool writeImageFile(const std::string& path, const HostBitmap& bitmap, std::string* error) {
  if (bitmap.pixels == nullptr) return fail(error, "empty bitmap");
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return fail(error, "cannot create " + path);
  bool pnm = endsWith(path, ".pnm") || endsWith(path, ".ppm") || endsWith(path, ".pgm") || endsWith(path, ".pbm");
#if defined(PDFFILTER_KIT_NO_PNG)
  bool ok = pnm ? writePnm(file.get(), bitmap, error) : fail(error, "this kit writes PNM only");
#else
  bool ok = pnm ? writePnm(file.get(), bitmap, error) : writePng(file.get(), bitmap, error);
#endif
  if (std::fclose(file.release()) != 0 && ok) ok = fail(error, "cannot write " + path);
  // No partial image is left behind to be taken for a whole one.
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace pdffilter::host
