// PNG images: read at every colour type and depth, written as gray, palette
// or RGB.  (Left out of the Windows kit, which has no libpng.)
#if !defined(PDFFILTER_KIT_NO_PNG)
#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFormats.h"

namespace pdffilter::host::image {

namespace {

// How the rows libpng gives become the bitmap's.
enum class RowForm {
  Direct,      // as the bitmap stores them
  GrayAlpha,   // gray and alpha pairs, laid over white into 8-bit gray
  ColorAlpha,  // blue, green, red, alpha, laid over white into 24 bits
  OneBitWide,  // 1-bit indices, a byte each, packed into 4 bits
};

// A sample of coverage alpha over white.
inline std::uint8_t overWhite(unsigned sample, unsigned alpha) {
  return static_cast<std::uint8_t>((sample * alpha + 255 * (255 - alpha) + 127) / 255);
}

void convertBand(RowForm form, const std::uint8_t* staged, std::size_t stagedBytes, const HostBitmap& bitmap, int first,
                 int count) {
  const int width = bitmap.width;
  for (int k = 0; k < count; ++k) {
    const std::uint8_t* in = staged + stagedBytes * static_cast<std::size_t>(k);
    std::uint8_t* out = rowAt(bitmap, first + k);
    switch (form) {
      case RowForm::GrayAlpha:
        for (int x = 0; x < width; ++x) out[x] = overWhite(in[2 * x], in[2 * x + 1]);
        break;
      case RowForm::ColorAlpha:
        for (int x = 0; x < width; ++x) {
          const unsigned alpha = in[4 * x + 3];
          out[3 * x] = overWhite(in[4 * x], alpha);
          out[3 * x + 1] = overWhite(in[4 * x + 1], alpha);
          out[3 * x + 2] = overWhite(in[4 * x + 2], alpha);
        }
        break;
      case RowForm::OneBitWide:
        for (int x = 0; x + 1 < width; x += 2) out[x / 2] = static_cast<std::uint8_t>(in[x] << 4 | in[x + 1]);
        if (width % 2 != 0) out[width / 2] = static_cast<std::uint8_t>(in[width - 1] << 4);
        break;
      case RowForm::Direct: break;
    }
  }
}

// libpng's message, kept for the caller before the jump out of the
// library.
void onError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct ReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadState() { png_destroy_read_struct(&png, &info, nullptr); }
};

// The colour table of a palette image, each entry with its tRNS alpha laid
// over white.
void paletteColors(png_structp png, png_infop info, HostBitmap* out) {
  png_colorp palette = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &palette, &count);
  png_bytep alpha = nullptr;
  int alphaCount = 0;
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
  for (int i = 0; i < count && i < 256; ++i) {
    const unsigned a = i < alphaCount ? alpha[i] : 255;
    setColor(out, i, overWhite(palette[i].red, a), overWhite(palette[i].green, a), overWhite(palette[i].blue, a));
  }
  out->colorCount = count < 256 ? count : 256;
}

// The work after the error jump is set: everything that can fail inside
// libpng.  Objects with destructors live in the caller, whose frame the
// jump returns to.
bool decode(png_structp png, png_infop info, std::FILE* file, HostBitmap* out, std::string* error, int rowOrder,
            std::vector<std::uint8_t>& staging, std::vector<png_bytep>& rows) {
  png_init_io(png, file);
  // libpng's own limits, set here rather than taken from how it was built:
  // no side past 2^30 pixels, which no image within the kit's size can
  // have (libpng's default width of a million would refuse, in its own
  // words, images the kit takes), and for the ancillary chunks it keeps in
  // memory, their count and the size of one.
  png_set_user_limits(png, 1u << 30, 1u << 30);
  png_set_chunk_cache_max(png, 1000);
  png_set_chunk_malloc_max(png, 8u << 20);
#if defined(PNG_IGNORE_ADLER32)
  // The chunks' CRCs are still checked; the zlib stream's own checksum
  // over every decoded byte costs a tenth of the decoding and guards
  // nothing the CRCs do not.
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  const bool transparentColor = png_get_valid(png, info, PNG_INFO_tRNS) != 0 && type != PNG_COLOR_TYPE_PALETTE;
  const unsigned fileBytes = (png_get_channels(png, info) * static_cast<unsigned>(depth) + 7) / 8;
  // The kit's limit on the size, before libpng allocates its rows for it
  // (png_read_update_info below).
  if (!checkImageSize(width, height, fileBytes, error)) return false;

  if (depth == 16) png_set_strip_16(png);
  RowForm form = RowForm::Direct;
  int bits = 24;
  switch (type) {
    case PNG_COLOR_TYPE_PALETTE: bits = depth; break;
    case PNG_COLOR_TYPE_GRAY:
      // Below 8 bits the transparent level becomes white in the table;
      // from 8 bits up it becomes an alpha channel, so that the samples
      // stay plain gray levels.
      bits = depth < 8 ? depth : 8;
      if (transparentColor && depth >= 8) {
        png_set_tRNS_to_alpha(png);
        form = RowForm::GrayAlpha;
      }
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      bits = 8;
      form = RowForm::GrayAlpha;
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      png_set_bgr(png);
      if (type == PNG_COLOR_TYPE_RGB_ALPHA || transparentColor) {
        if (transparentColor) png_set_tRNS_to_alpha(png);
        form = RowForm::ColorAlpha;
      }
      break;
    default: return fail(error, "unknown PNG colour type " + std::to_string(type));
  }

  // The table decides whether a 1-bit image stays 1 bit: the saved page
  // reads 1 bit as black and white, so any other pair of colours is
  // widened to a 4-bit palette.
  HostBitmap table{};
  std::uint8_t colors[4 * 256] = {};
  table.colors = colors;
  if (type == PNG_COLOR_TYPE_PALETTE) {
    paletteColors(png, info, &table);
  } else if (bits <= 8) {
    grayRamp(&table, bits);
    if (transparentColor && depth < 8) {
      png_color_16p level = nullptr;
      png_get_tRNS(png, info, nullptr, nullptr, &level);
      if (level != nullptr && level->gray < (1u << depth)) setColor(&table, level->gray, 255, 255, 255);
    }
  }
  if (bits == 1 && !isBlackAndWhite(table)) {
    png_set_packing(png);
    form = RowForm::OneBitWide;
    bits = 4;
  }

  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (!createImageBitmap(out, width, height, fileBytes, bits, rowOrder, error)) return false;
  std::memcpy(out->colors, colors, sizeof colors);
  out->colorCount = bits <= 8 ? table.colorCount : 0;
  png_uint_32 xPerMetre = 0, yPerMetre = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xPerMetre, &yPerMetre, &unit) && unit == PNG_RESOLUTION_METER &&
      xPerMetre <= 0x7FFF'FFFF && yPerMetre <= 0x7FFF'FFFF) {
    out->xResolution = static_cast<int>((std::uint64_t{xPerMetre} * 254 + 5000) / 10000);
    out->yResolution = static_cast<int>((std::uint64_t{yPerMetre} * 254 + 5000) / 10000);
  }

  const int rowCount = static_cast<int>(height);
  if (form == RowForm::Direct) {
    rows.resize(height);
    for (int y = 0; y < rowCount; ++y) rows[y] = rowAt(*out, y);
    png_read_image(png, rows.data());
  } else {
    // An interlaced image comes in passes over the whole image, so it is
    // staged whole; any other a band at a time.
    const std::size_t stagedBytes = png_get_rowbytes(png, info);
    // A band is at most kBandRows rows and a few megabytes, however wide
    // the rows.
    const std::size_t bandBytes = std::size_t{4} << 20;
    const int fitting =
        static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(kBandRows, bandBytes / stagedBytes)));
    const int band = passes > 1 ? rowCount : fitting;
    staging.resize(stagedBytes * static_cast<std::size_t>(band < rowCount ? band : rowCount));
    rows.resize(static_cast<std::size_t>(band));
    for (int first = 0; first < rowCount; first += band) {
      const int count = rowCount - first < band ? rowCount - first : band;
      for (int k = 0; k < count; ++k) rows[k] = staging.data() + stagedBytes * static_cast<std::size_t>(k);
      if (passes > 1) {
        png_read_image(png, rows.data());
      } else {
        png_read_rows(png, rows.data(), nullptr, static_cast<png_uint_32>(count));
      }
      convertBand(form, staging.data(), stagedBytes, *out, first, count);
    }
  }
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool readPng(std::FILE* file, HostBitmap* out, std::string* error, int rowOrder) {
  std::string message = "damaged PNG file";
  ReadState state;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, onError, onWarning);
  state.info = state.png != nullptr ? png_create_info_struct(state.png) : nullptr;
  if (state.info == nullptr) return fail(error, "out of memory");
  std::vector<std::uint8_t> staging;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(state.png))) {
    hostBitmapRelease(out);
    return fail(error, "damaged PNG file: " + message);
  }
  if (!decode(state.png, state.info, file, out, error, rowOrder, staging, rows)) {
    hostBitmapRelease(out);
    return false;
  }
  return true;
}

namespace {

struct WriteState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteState() { png_destroy_write_struct(&png, &info); }
};

void encode(png_structp png, png_infop info, std::FILE* file, const HostBitmap& bitmap,
            std::vector<std::uint8_t>& block, std::vector<png_bytep>& rows) {
  png_init_io(png, file);
  const int bits = bitmap.bitsPerPixel;
  const bool indexed = bits <= 8;
  const bool gray = indexed && isGrayRamp(bitmap);
  const int type = indexed ? (gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE) : PNG_COLOR_TYPE_RGB;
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
    // Dots a metre, to the nearest: read back, they round to the same dpi.
    png_set_pHYs(png, info,
                 static_cast<png_uint_32>((static_cast<std::uint64_t>(bitmap.xResolution) * 10000 + 127) / 254),
                 static_cast<png_uint_32>((static_cast<std::uint64_t>(bitmap.yResolution) * 10000 + 127) / 254),
                 PNG_RESOLUTION_METER);
  }
  // Rendered pages are large and mostly flat: a fast zlib level with the
  // one-row "up" filter keeps the file small at a fraction of the default
  // level's time.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  // 24- and 32-bit rows go to libpng as they are stored (it swaps blue and
  // red and drops the filler byte itself); 16-bit rows are widened a
  // band at a time.
  const bool direct = indexed || bits == 24 || bits == 32;
  if (bits == 24 || bits == 32) png_set_bgr(png);
  if (bits == 32) png_set_filler(png, 0, PNG_FILLER_AFTER);
  const std::size_t wideBytes = static_cast<std::size_t>(bitmap.width) * 3;
  if (!direct) block.resize(wideBytes * kBandRows);
  rows.resize(kBandRows);
  for (int first = 0; first < bitmap.height; first += kBandRows) {
    const int count = bitmap.height - first < kBandRows ? bitmap.height - first : kBandRows;
    for (int k = 0; k < count; ++k) {
      if (direct) {
        rows[k] = rowAt(bitmap, first + k);
      } else {
        rows[k] = block.data() + wideBytes * static_cast<std::size_t>(k);
        rgbRow(bitmap, first + k, rows[k]);
      }
    }
    png_write_rows(png, rows.data(), static_cast<png_uint_32>(count));
  }
  png_write_end(png, info);
}

}  // namespace

bool writePng(std::FILE* file, const HostBitmap& bitmap, std::string* error) {
  std::string message = "cannot write PNG file";
  WriteState state;
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, onError, onWarning);
  state.info = state.png != nullptr ? png_create_info_struct(state.png) : nullptr;
  if (state.info == nullptr) return fail(error, "out of memory");
  std::vector<std::uint8_t> block;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(state.png))) return fail(error, "cannot write PNG file: " + message);
  encode(state.png, state.info, file, bitmap, block, rows);
  return true;
}

}  // namespace pdffilter::host::image

#endif
