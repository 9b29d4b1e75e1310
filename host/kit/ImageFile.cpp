#include "host/kit/ImageFile.h"

#if !defined(PDFFILTER_KIT_NO_TIFF)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFormats.h"
#include "host/kit/PixelRows.h"

namespace pdffilter::host {

namespace image {

namespace {

// The most sample bytes a file may hold: what a 32-bit host can keep
// beside its own bitmap.  Past it the file is refused before anything is
// allocated.
constexpr std::uint64_t kMaxImageBytes = std::uint64_t{1} << 30;

}  // namespace

// Row order 1 stores the top row first; any other value counts as bottom row first, so with height
// 10 the top row, y = 0, is stored row 9. y must lie between 0 and height - 1.
std::uint8_t* rowAt(const HostBitmap& bitmap, int y) {
  int stored = bitmap.rowOrder == 1 ? y : bitmap.height - 1 - y;
  return bitmap.pixels + static_cast<std::size_t>(bitmap.bytesPerLine) * static_cast<std::size_t>(stored);
}

// Leaves colorCount alone, so the caller has to set it once the table is filled.
void setColor(HostBitmap* bitmap, int index, int red, int green, int blue) {
  bitmap->colors[4 * index + 0] = static_cast<std::uint8_t>(blue);
  bitmap->colors[4 * index + 1] = static_cast<std::uint8_t>(green);
  bitmap->colors[4 * index + 2] = static_cast<std::uint8_t>(red);
  bitmap->colors[4 * index + 3] = 0;
}

// bits must be at least 1, because count - 1 is the divisor. With 4 bits there are 16 entries and
// level i is 17 * i; the last entry comes out as exactly 255 at any depth.
void grayRamp(HostBitmap* bitmap, int bits) {
  int count = 1 << bits;
  for (int i = 0; i < count; ++i) {
    int level = i * 255 / (count - 1);
    setColor(bitmap, i, level, level, level);
  }
  bitmap->colorCount = count;
}

bool isBlackAndWhite(const HostBitmap& bitmap) {
  if (bitmap.colorCount != 2) return false;
  // Gives 0 or 255 for a pure black or white entry and -1 for any other colour, so two different
  // non-negative levels mean one of each.
  auto level = [&](int i) -> int {
    const std::uint8_t* c = bitmap.colors + 4 * i;
    return c[0] == c[1] && c[1] == c[2] && (c[0] == 0 || c[0] == 255) ? c[0] : -1;
  };
  return level(0) >= 0 && level(1) >= 0 && level(0) != level(1);
}

// The result is false in every case, so callers can set the message and leave in one statement.
bool fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

bool checkImageSize(std::uint64_t width, std::uint64_t height, unsigned bytesPerPixel, std::string* error) {
  std::uint64_t pixels = 0, bytes = 0;
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width == 0 || height == 0) return fail(error, "image of " + size);
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, bytesPerPixel, &bytes) ||
      bytes > kMaxImageBytes || width > kMaxImageWidth || height > kMaxImageHeight) {
    return fail(error, "image too large: " + size + " (the kit reads images of at most " +
                           std::to_string(kMaxImageBytes >> 20) + " MiB of samples, " + std::to_string(kMaxImageWidth) +
                           " pixels wide)");
  }
  return true;
}

bool createImageBitmap(HostBitmap* out, std::uint64_t width, std::uint64_t height, unsigned bytesPerPixel, int bits,
                       int rowOrder, std::string* error) {
  if (!checkImageSize(width, height, bytesPerPixel, error)) return false;
  if (!hostBitmapCreate(out, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), bits, rowOrder)) {
    return fail(error,
                "out of memory for an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
  return true;
}

bool isGrayRamp(const HostBitmap& bitmap) {
  const int bits = bitmap.bitsPerPixel;
  if (bits > 8) return false;
  const int count = 1 << bits;
  // A table of another length is no ramp even if its entries match, since each index of the depth
  // needs its level.
  if (bitmap.colorCount != count) return false;
  for (int i = 0; i < count; ++i) {
    const int level = i * 255 / (count - 1);
    const std::uint8_t* c = bitmap.colors + 4 * i;
    if (c[0] != level || c[1] != level || c[2] != level) return false;
  }
  return true;
}

namespace {

// The colour of pixel x of a stored row as red, green, blue.  Inlined into
// the row loop below, where the depth's branch is the same for every pixel.
inline void colorAt(const HostBitmap& bitmap, const std::uint8_t* row, int x, std::uint8_t* rgb) {
  const int bits = bitmap.bitsPerPixel;
  if (bits <= 8) {
    const int perByte = 8 / bits;
    // The first pixel sits in the highest bits. For 2 bits and x = 5, perByte is 4, so the byte is
    // row[1] and the shift is 8 - 2 * 2 = 4, which picks bits 5 and 4.
    const int shift = 8 - bits * (x % perByte + 1);
    const std::uint8_t* c = bitmap.colors + 4 * ((row[x / perByte] >> shift) & ((1 << bits) - 1));
    rgb[0] = c[2];
    rgb[1] = c[1];
    rgb[2] = c[0];
  } else if (bits == 16) {
    const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
    const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    // Repeating the top bits at the bottom stretches 5 bits to 8 and keeps both ends exact: 31
    // becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132 and 0 stays 0.
    rgb[0] = static_cast<std::uint8_t>(r << 3 | r >> 2);
    rgb[1] = static_cast<std::uint8_t>(g << 3 | g >> 2);
    rgb[2] = static_cast<std::uint8_t>(b << 3 | b >> 2);
  } else {
    // The step is 3 or 4 bytes; the fourth byte of a 32-bit pixel is not read.
    const int step = bits / 8;
    rgb[0] = row[step * x + 2];
    rgb[1] = row[step * x + 1];
    rgb[2] = row[step * x];
  }
}

}  // namespace

void rgbRow(const HostBitmap& bitmap, int y, std::uint8_t* out) {
  const std::uint8_t* row = rowAt(bitmap, y);
  // The depths a rendered page mostly has, each in a loop of its own.
  if (bitmap.bitsPerPixel == 24) {
    swapRedAndBlue(row, out, static_cast<std::size_t>(bitmap.width));
    return;
  }
  if (bitmap.bitsPerPixel == 32) {
    for (int x = 0; x < bitmap.width; ++x, row += 4, out += 3) {
      out[0] = row[2];
      out[1] = row[1];
      out[2] = row[0];
    }
    return;
  }
  for (int x = 0; x < bitmap.width; ++x) colorAt(bitmap, row, x, out + 3 * x);
}

// ---- PNM ------------------------------------------------------------------

namespace {

// The largest number a header or a sample may hold: what the kit's sizes
// and the host's int32 fields take.
constexpr std::int64_t kMaxPnmNumber = 0x7FFF'FFFF;

// Reads the next header number, skipping white space and comments.  The
// value is accumulated in 64 bits and refused as soon as it passes
// kMaxPnmNumber, so no digit string can wrap it, whatever the width of long.
bool pnmNumber(std::FILE* file, std::int64_t* value) {
  int c = std::fgetc(file);
  for (;;) {
    while (c != EOF && std::isspace(c)) c = std::fgetc(file);
    if (c != '#') break;
    while (c != EOF && c != '\n') c = std::fgetc(file);
  }
  if (c == EOF || !std::isdigit(c)) return false;
  std::int64_t n = 0;
  while (c != EOF && std::isdigit(c)) {
    n = n * 10 + (c - '0');
    if (n > kMaxPnmNumber) return false;
    c = std::fgetc(file);
  }
  *value = n;
  return true;  // the single white space after the number is consumed
}

// The next P1 digit, which needs no white space between digits.
bool pbmDigit(std::FILE* file, std::int64_t* value) {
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

// A sample of 0 to maxValue (larger ones are clamped) as 0 to 255; both at
// most kMaxPnmNumber, so the product fits in 64 bits.
inline std::uint8_t scaledSample(std::int64_t sample, std::int64_t maxValue) {
  if (sample >= maxValue) return 255;
  return static_cast<std::uint8_t>((sample * 255 + maxValue / 2) / maxValue);
}

struct PnmHeader {
  int kind = 0;  // the digit after "P"
  std::int64_t width = 0, height = 0, maxValue = 1;
  bool ascii() const { return kind <= 3; }
  bool bilevel() const { return kind == 1 || kind == 4; }
  int channels() const { return kind == 3 || kind == 6 ? 3 : 1; }
  int sampleBytes() const { return maxValue > 255 ? 2 : 1; }
};

// Row y of a P5 or P6 file's samples, read as one block, into the bitmap.
bool readBinaryRow(std::FILE* file, const PnmHeader& header, std::vector<std::uint8_t>& samples, std::uint8_t* row) {
  const int channels = header.channels();
  const std::size_t count = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(channels);
  const std::size_t bytes = count * static_cast<std::size_t>(header.sampleBytes());
  if (std::fread(samples.data(), 1, bytes, file) != bytes) return false;
  const std::int64_t maxValue = header.maxValue;
  const std::uint8_t* in = samples.data();
  if (header.sampleBytes() == 1 && maxValue == 255) {
    // The common case, 8-bit samples at their full range, without a
    // branch a sample: gray as it is, colour stored blue first.
    if (channels == 1) {
      std::memcpy(row, in, count);
    } else {
      swapRedAndBlue(in, row, count / 3);
    }
    return true;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t v = header.sampleBytes() == 2 ? in[2 * i] << 8 | in[2 * i + 1] : in[i];
    // Colour samples are stored blue first.
    const std::size_t at = channels == 3 ? i + 2 - 2 * (i % 3) : i;
    row[at] = scaledSample(v, maxValue);
  }
  return true;
}

// Row y of a P1, P2 or P3 file, number by number.
bool readTextRow(std::FILE* file, const PnmHeader& header, std::uint8_t* row) {
  const int channels = header.channels();
  for (std::int64_t x = 0; x < header.width; ++x) {
    std::int64_t v[3] = {0, 0, 0};
    for (int k = 0; k < channels; ++k) {
      if (!(header.bilevel() ? pbmDigit(file, &v[k]) : pnmNumber(file, &v[k]))) return false;
      if (!header.bilevel()) v[k] = scaledSample(v[k], header.maxValue);
    }
    if (header.bilevel()) {
      if (v[0]) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    } else if (channels == 1) {
      row[x] = static_cast<std::uint8_t>(v[0]);
    } else {
      row[3 * x + 0] = static_cast<std::uint8_t>(v[2]);
      row[3 * x + 1] = static_cast<std::uint8_t>(v[1]);
      row[3 * x + 2] = static_cast<std::uint8_t>(v[0]);
    }
  }
  return true;
}

}  // namespace

bool readPnm(std::FILE* file, HostBitmap* out, std::string* error, int rowOrder) {
  char magic[2];
  if (std::fread(magic, 1, 2, file) != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') {
    return fail(error, "not a PNG, JPEG or PNM file");
  }
  PnmHeader header;
  header.kind = magic[1] - '0';
  if (!pnmNumber(file, &header.width) || !pnmNumber(file, &header.height) ||
      (!header.bilevel() && !pnmNumber(file, &header.maxValue)) || header.width < 1 || header.height < 1 ||
      header.maxValue < 1 || header.maxValue > 65535) {
    return fail(error, "damaged PNM header");
  }
  const int bits = header.bilevel() ? 1 : header.channels() == 3 ? 24 : 8;
  const unsigned fileBytes = static_cast<unsigned>(header.channels() * header.sampleBytes());
  if (!createImageBitmap(out, static_cast<std::uint64_t>(header.width), static_cast<std::uint64_t>(header.height),
                         fileBytes, bits, rowOrder, error)) {
    return false;
  }
  if (header.bilevel()) {
    setColor(out, 0, 255, 255, 255);
    setColor(out, 1, 0, 0, 0);
    out->colorCount = 2;
  } else if (header.channels() == 1) {
    grayRamp(out, 8);
  }
  const std::size_t packed = static_cast<std::size_t>((header.width + 7) / 8);
  std::vector<std::uint8_t> samples(header.kind >= 5 ? static_cast<std::size_t>(header.width) * fileBytes : 0);
  for (std::int64_t y = 0; y < header.height; ++y) {
    std::uint8_t* row = rowAt(*out, static_cast<int>(y));
    const bool whole = header.kind == 4 ? std::fread(row, 1, packed, file) == packed
                       : header.ascii() ? readTextRow(file, header, row)
                                        : readBinaryRow(file, header, samples, row);
    if (!whole) {
      hostBitmapRelease(out);
      return fail(error, "PNM file is cut short");
    }
  }
  return true;
}

namespace {

// The PNM kinds written: P4 black and white, P5 gray, P6 RGB.
enum class PnmKind { Bilevel = 4, Gray = 5, Color = 6 };

// Rows of a bitmap as a PNM kind's rows, a band at a time.
class PnmRows {
 public:
  PnmRows(const HostBitmap& bitmap, PnmKind kind) : bitmap_(bitmap), kind_(kind) {
    const auto width = static_cast<std::size_t>(bitmap.width);
    rowBytes_ = kind == PnmKind::Bilevel ? (width + 7) / 8 : kind == PnmKind::Gray ? width : width * 3;
    // A black-and-white 1-bit bitmap is written as it is, whichever index
    // is black; PBM's 1 is black.
    asStored_ = kind == PnmKind::Bilevel && bitmap.bitsPerPixel == 1 && isBlackAndWhite(bitmap);
    // PBM's 0 is white, so the bits need flipping when the bitmap's index 0 is black.
    invert_ = asStored_ && bitmap.colors[0] == 0;
    // 8-bit gray rows are the file's samples as they are stored.
    direct_ = kind == PnmKind::Gray && bitmap.bitsPerPixel == 8 && isGrayRamp(bitmap);
    // Scratch for one RGB row, needed only where convert has to go through colours to reach gray
    // or black and white.
    if (!asStored_ && !direct_ && kind != PnmKind::Color) rgb_.resize(width * 3);
  }

  std::size_t rowBytes() const { return rowBytes_; }

  void convert(int y, std::uint8_t* out) {
    const std::uint8_t* source = rowAt(bitmap_, y);
    const int width = bitmap_.width;
    if (direct_) {
      std::memcpy(out, source, rowBytes_);
      return;
    }
    if (asStored_) {
      for (std::size_t i = 0; i < rowBytes_; ++i) out[i] = invert_ ? static_cast<std::uint8_t>(~source[i]) : source[i];
      if (width % 8 != 0) out[rowBytes_ - 1] &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
      return;
    }
    if (kind_ == PnmKind::Color) {
      rgbRow(bitmap_, y, out);
      return;
    }
    rgbRow(bitmap_, y, rgb_.data());
    const std::uint8_t* c = rgb_.data();
    if (kind_ == PnmKind::Gray) {
      for (int x = 0; x < width; ++x)
        out[x] = static_cast<std::uint8_t>(luminance(c[3 * x], c[3 * x + 1], c[3 * x + 2]));
      return;
    }
    std::memset(out, 0, rowBytes_);
    for (int x = 0; x < width; ++x) {
      if (luminance(c[3 * x], c[3 * x + 1], c[3 * x + 2]) < 128)
        out[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    }
  }

 private:
  const HostBitmap& bitmap_;
  PnmKind kind_;
  std::size_t rowBytes_ = 0;
  bool asStored_ = false;
  bool invert_ = false;
  bool direct_ = false;
  std::vector<std::uint8_t> rgb_;
};

bool writePnm(std::FILE* file, const HostBitmap& bitmap, PnmKind kind, std::string* error) {
  const int magic = static_cast<int>(kind);
  if (std::fprintf(file, "P%d\n%d %d\n%s", magic, bitmap.width, bitmap.height,
                   kind != PnmKind::Bilevel ? "255\n" : "") < 0) {
    return fail(error, "cannot write PNM file");
  }
  PnmRows rows(bitmap, kind);
  const std::size_t rowBytes = rows.rowBytes();
  // Rows are converted a band of about a megabyte at a time and written
  // with one call each (the file is unbuffered: a buffer would cut each
  // band into two writes).
  const int band = static_cast<int>(std::max<std::size_t>(1, (1u << 20) / (rowBytes + 1)));
  std::vector<std::uint8_t> block(rowBytes * static_cast<std::size_t>(std::min(band, bitmap.height)));
  for (int first = 0; first < bitmap.height; first += band) {
    const int count = std::min(band, bitmap.height - first);
    for (int k = 0; k < count; ++k) rows.convert(first + k, block.data() + rowBytes * static_cast<std::size_t>(k));
    const std::size_t n = rowBytes * static_cast<std::size_t>(count);
    if (std::fwrite(block.data(), 1, n, file) != n) return fail(error, "cannot write PNM file");
  }
  return true;
}

// The PNM kind .pnm means: the one the bitmap fits.
PnmKind fittingPnmKind(const HostBitmap& bitmap) {
  // Tested first because a 1-bit table of black then white is also a gray ramp and would otherwise
  // be written as P5, one byte a pixel.
  if (bitmap.bitsPerPixel == 1 && isBlackAndWhite(bitmap)) return PnmKind::Bilevel;
  return isGrayRamp(bitmap) ? PnmKind::Gray : PnmKind::Color;
}

// Only the text is lowered, so the suffix must be given in lower case. The cast to unsigned char
// is needed because tolower is undefined for negative char values.
bool endsWith(const std::string& text, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
  }
  return true;
}

enum class OutputFormat { None, Png, Jpeg, Pnm, Pbm, Pgm, Ppm, Tiff };

OutputFormat outputFormat(const std::string& path) {
#if !defined(PDFFILTER_KIT_NO_PNG)
  if (path == "-" || endsWith(path, ".png")) return OutputFormat::Png;
#endif
#if !defined(PDFFILTER_KIT_NO_JPEG)
  if (endsWith(path, ".jpg") || endsWith(path, ".jpeg")) return OutputFormat::Jpeg;
#endif
#if !defined(PDFFILTER_KIT_NO_TIFF)
  if (endsWith(path, ".tif") || endsWith(path, ".tiff")) return OutputFormat::Tiff;
#endif
  if (endsWith(path, ".pnm")) return OutputFormat::Pnm;
  if (endsWith(path, ".pbm")) return OutputFormat::Pbm;
  if (endsWith(path, ".pgm")) return OutputFormat::Pgm;
  if (endsWith(path, ".ppm")) return OutputFormat::Ppm;
  return OutputFormat::None;
}

// The PNM writer hands the file whole bands of rows, which the C library's
// buffer would only copy and cut.
bool writesWholeBands(OutputFormat format) {
  return format == OutputFormat::Pnm || format == OutputFormat::Pbm || format == OutputFormat::Pgm ||
         format == OutputFormat::Ppm;
}

bool writeFormat(std::FILE* file, const HostBitmap& bitmap, OutputFormat format,
                 [[maybe_unused]] const ImageWriteOptions& options, std::string* error) {
  switch (format) {
#if !defined(PDFFILTER_KIT_NO_PNG)
    case OutputFormat::Png: return writePng(file, bitmap, error);
#endif
#if !defined(PDFFILTER_KIT_NO_JPEG)
    case OutputFormat::Jpeg: return writeJpeg(file, bitmap, options.jpegQuality, error);
#endif
    case OutputFormat::Pnm: return writePnm(file, bitmap, fittingPnmKind(bitmap), error);
    case OutputFormat::Pbm: return writePnm(file, bitmap, PnmKind::Bilevel, error);
    case OutputFormat::Pgm: return writePnm(file, bitmap, PnmKind::Gray, error);
    case OutputFormat::Ppm: return writePnm(file, bitmap, PnmKind::Color, error);
    default: return fail(error, "no such image format");
  }
}

}  // namespace

}  // namespace image

namespace {

// unique_ptr does not call its deleter on null, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void pixelColor(const HostBitmap& bitmap, int x, int y, unsigned char rgb[3]) {
  image::colorAt(bitmap, image::rowAt(bitmap, y), x, rgb);
}

namespace {

bool readOpenImage(std::FILE* file, HostBitmap* out, std::string* error, int rowOrder) {
  unsigned char signature[8] = {};
  std::size_t got = std::fread(signature, 1, 8, file);
  std::rewind(file);
  static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool png = got == 8 && std::memcmp(signature, kPngSignature, 8) == 0;
#if !defined(PDFFILTER_KIT_NO_PNG)
  if (png) return image::readPng(file, out, error, rowOrder);
#else
  if (png) return image::fail(error, "this kit reads no PNG files");
#endif
  const bool jpeg = got >= 3 && signature[0] == 0xFF && signature[1] == 0xD8 && signature[2] == 0xFF;
#if !defined(PDFFILTER_KIT_NO_JPEG)
  if (jpeg) return image::readJpeg(file, out, error, rowOrder);
#else
  if (jpeg) return image::fail(error, "this kit reads no JPEG files");
#endif
  return image::readPnm(file, out, error, rowOrder);
}

}  // namespace

bool readImageFile(const std::string& path, HostBitmap* out, std::string* error, int rowOrder) {
  std::memset(out, 0, sizeof *out);
  // Declared before the file, which is closed before it goes.
  constexpr std::size_t kReadBuffer = std::size_t{1} << 20;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kReadBuffer]);
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return image::fail(error, "cannot open " + path);
  // Large reads: a page image is tens of megabytes, and the readers take
  // it a row at a time (the C library's own buffer is a disk block).
  if (buffer) std::setvbuf(file.get(), buffer.get(), _IOFBF, kReadBuffer);
  // The staging a reader needs beside the bitmap is bounded, but may still
  // not be had in a 32-bit process.
  try {
    return readOpenImage(file.get(), out, error, rowOrder);
  } catch (const std::bad_alloc&) {
    hostBitmapRelease(out);
    return image::fail(error, "out of memory for the image's rows");
  }
}

bool imageOutputSupported(const std::string& path) { return image::outputFormat(path) != image::OutputFormat::None; }

bool imageOutputHoldsPages(const std::string& path) { return image::outputFormat(path) == image::OutputFormat::Tiff; }

std::string imageOutputExtensions() {
  std::string list;
#if !defined(PDFFILTER_KIT_NO_PNG)
  list += ".png, ";
#endif
#if !defined(PDFFILTER_KIT_NO_JPEG)
  list += ".jpg, .jpeg, ";
#endif
#if !defined(PDFFILTER_KIT_NO_TIFF)
  list += ".tif, .tiff, ";
#endif
  return list + ".pnm, .pbm, .pgm and .ppm";
}

bool writeImageFile(const std::string& path, const HostBitmap& bitmap, std::string* error,
                    const ImageWriteOptions& options) {
  const image::OutputFormat format = image::outputFormat(path);
  if (format == image::OutputFormat::None || format == image::OutputFormat::Tiff) {
    std::string message = "no image format for this name: the formats written are " + imageOutputExtensions();
#if !defined(PDFFILTER_KIT_NO_PNG)
    message += ", and - for PNG on standard output";
#endif
    if (format == image::OutputFormat::Tiff) message = "a TIFF file is written page by page (PagedImageFile)";
    return image::fail(error, message);
  }
  if (bitmap.pixels == nullptr) return image::fail(error, "empty bitmap");
  if (path == "-") {
    bool ok = image::writeFormat(stdout, bitmap, format, options, error);
    if (std::fflush(stdout) != 0 && ok) ok = image::fail(error, "cannot write to standard output");
    return ok;
  }
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return image::fail(error, "cannot create " + path);
  if (image::writesWholeBands(format)) std::setvbuf(file.get(), nullptr, _IONBF, 0);
  bool ok = image::writeFormat(file.get(), bitmap, format, options, error);
  if (std::fclose(file.release()) != 0 && ok) ok = image::fail(error, "cannot write " + path);
  // No partial image is left behind to be taken for a whole one.
  if (!ok) std::remove(path.c_str());
  return ok;
}

PagedImageFile::~PagedImageFile() { discard(); }

void PagedImageFile::discard() {
  std::string ignored;
  closeWriter(&ignored);
  if (!staged_.empty()) std::remove(staged_.c_str());
  staged_.clear();
}

bool PagedImageFile::open(const std::string& path, int pageCount, std::string* error) {
  discard();
  if (!imageOutputHoldsPages(path)) return image::fail(error, "not a name of a format that holds pages: " + path);
  path_ = path;
  pageCount_ = pageCount;
  pagesWritten_ = 0;
#if !defined(PDFFILTER_KIT_NO_TIFF)
  // Beside the target, so that the rename at the end stays on its file
  // system; created exclusively, with the permissions a new file gets.
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 100 && staged_.empty(); ++attempt) {
    const std::string candidate =
        folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      ::close(fd);
      staged_ = candidate;
    } else if (errno != EEXIST) {
      return image::fail(error, "cannot create " + path + ": " + std::strerror(errno));
    }
  }
  if (staged_.empty()) return image::fail(error, "cannot create " + path);
  if (!openWriter(error)) {
    discard();
    return false;
  }
  return true;
#else
  return image::fail(error, "this kit writes no TIFF files");
#endif
}

bool PagedImageFile::addPage(const HostBitmap& bitmap, std::string* error) {
  if (writer_ == nullptr) return image::fail(error, "the file is not open");
  if (bitmap.pixels == nullptr) return image::fail(error, "empty bitmap");
  if (!writePage(bitmap, error)) {
    discard();
    return false;
  }
  ++pagesWritten_;
  return true;
}

bool PagedImageFile::finish(std::string* error) {
  if (writer_ == nullptr) return image::fail(error, "the file is not open");
  if (!closeWriter(error)) {
    discard();
    return false;
  }
  if (std::rename(staged_.c_str(), path_.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    discard();
    return image::fail(error, "cannot put the file in place of " + path_ + ": " + reason);
  }
  staged_.clear();
  return true;
}

#if defined(PDFFILTER_KIT_NO_TIFF)
struct PagedImageFile::Writer {};
bool PagedImageFile::openWriter(std::string* error) { return image::fail(error, "this kit writes no TIFF files"); }
bool PagedImageFile::writePage(const HostBitmap&, std::string* error) {
  return image::fail(error, "this kit writes no TIFF files");
}
bool PagedImageFile::closeWriter(std::string*) { return true; }
#endif

}  // namespace pdffilter::host
