// JPEG images in, decoded by libjpeg-turbo: gray stays 8-bit gray, YCbCr and
// RGB become 24 bits, CMYK and YCCK are turned into RGB; and out, as
// baseline JFIF with the bitmap's resolution as its density.  (Left out of
// the Windows kit, which has no libjpeg.)
#if !defined(PDFFILTER_KIT_NO_JPEG)
#include <csetjmp>
#include <cstdio>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
// jerror.h after it.
#include <jerror.h>

#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFormats.h"

namespace pdffilter::host::image {

namespace {

struct ErrorHandler {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void raiseError(j_common_ptr info) {
  auto* handler = reinterpret_cast<ErrorHandler*>(info->err);
  handler->manager.format_message(info, handler->message);
  std::longjmp(handler->jump, 1);
}

// A file cut short is refused, as a PNG file is; other warnings (a corrupt
// but decodable stream) leave the image as libjpeg decodes it.
void onMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) raiseError(info);
}

struct DecompressState {
  jpeg_decompress_struct info{};
  ~DecompressState() { jpeg_destroy_decompress(&info); }
};

// CMYK rows to B, G, R.  Adobe's files store the inks inverted (0 is full
// ink), which its marker tells.
void cmykBand(const std::uint8_t* staged, const HostBitmap& bitmap, int first, int count, bool inverted) {
  const std::size_t stagedBytes = static_cast<std::size_t>(bitmap.width) * 4;
  for (int k = 0; k < count; ++k) {
    const std::uint8_t* in = staged + stagedBytes * static_cast<std::size_t>(k);
    std::uint8_t* out = rowAt(bitmap, first + k);
    for (int x = 0; x < bitmap.width; ++x) {
      unsigned ink[4];
      for (int c = 0; c < 4; ++c) ink[c] = inverted ? in[4 * x + c] : 255u - in[4 * x + c];
      // ink[] now holds 255 minus the ink: the light each lets through.
      out[3 * x] = static_cast<std::uint8_t>((ink[2] * ink[3] + 127) / 255);
      out[3 * x + 1] = static_cast<std::uint8_t>((ink[1] * ink[3] + 127) / 255);
      out[3 * x + 2] = static_cast<std::uint8_t>((ink[0] * ink[3] + 127) / 255);
    }
  }
}

// libjpeg's own limits, besides the kit's size check before it allocates
// for the image: the memory its whole-image buffers of a progressive or
// multi-scan file may take (past it, having no backing store, it stops
// with an error), and the scans it decodes (a progressive file of many
// tiny scans takes time out of all proportion to its size).
constexpr long kJpegMemoryLimit = 256L << 20;
constexpr int kJpegScanLimit = 500;

void onProgress(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kJpegScanLimit) {
    std::snprintf(reinterpret_cast<ErrorHandler*>(info->err)->message, JMSG_LENGTH_MAX, "more than %d scans",
                  kJpegScanLimit);
    std::longjmp(reinterpret_cast<ErrorHandler*>(info->err)->jump, 1);
  }
}

int dotsPerInch(unsigned density, int unit) {
  if (unit == 1) return static_cast<int>(density);
  if (unit == 2) return static_cast<int>((density * 254 + 50) / 100);
  return 0;
}

// The work after the error jump is set; objects with destructors live in
// the caller, whose frame the jump returns to.
bool decode(jpeg_decompress_struct* info, std::FILE* file, HostBitmap* out, std::string* error, int rowOrder,
            std::vector<std::uint8_t>& staging, std::vector<JSAMPROW>& rows) {
  jpeg_stdio_src(info, file);
  jpeg_read_header(info, TRUE);
  int bits = 24;
  bool cmyk = false;
  switch (info->jpeg_color_space) {
    case JCS_GRAYSCALE:
      info->out_color_space = JCS_GRAYSCALE;
      bits = 8;
      break;
    case JCS_YCbCr:
    case JCS_RGB: info->out_color_space = JCS_EXT_BGR; break;
    case JCS_CMYK:
    case JCS_YCCK:
      info->out_color_space = JCS_CMYK;
      cmyk = true;
      break;
    default:
      return fail(error, "JPEG file of an unknown colour space (" + std::to_string(info->num_components) +
                             " components): only gray, YCbCr, RGB, CMYK and YCCK are read");
  }
  if (!createImageBitmap(out, info->image_width, info->image_height, static_cast<unsigned>(info->num_components), bits,
                         rowOrder, error)) {
    return false;
  }
  if (bits == 8) grayRamp(out, 8);
  if (info->saw_JFIF_marker) {
    out->xResolution = dotsPerInch(info->X_density, info->density_unit);
    out->yResolution = dotsPerInch(info->Y_density, info->density_unit);
  }
  jpeg_start_decompress(info);
  const int height = out->height;
  rows.resize(kBandRows);
  if (cmyk) staging.resize(static_cast<std::size_t>(out->width) * 4 * kBandRows);
  while (static_cast<int>(info->output_scanline) < height) {
    const int first = static_cast<int>(info->output_scanline);
    const int count = height - first < kBandRows ? height - first : kBandRows;
    for (int k = 0; k < count; ++k) {
      rows[k] = cmyk ? staging.data() + static_cast<std::size_t>(out->width) * 4 * static_cast<std::size_t>(k)
                     : rowAt(*out, first + k);
    }
    // libjpeg gives at most a few rows a call; the rest of the band follows.
    int done = 0;
    while (done < count) {
      const auto got = jpeg_read_scanlines(info, rows.data() + done, static_cast<JDIMENSION>(count - done));
      if (got == 0) return fail(error, "damaged JPEG file: no more rows");
      done += static_cast<int>(got);
    }
    if (cmyk) cmykBand(staging.data(), *out, first, count, info->saw_Adobe_marker != 0);
  }
  jpeg_finish_decompress(info);
  return true;
}

}  // namespace

bool readJpeg(std::FILE* file, HostBitmap* out, std::string* error, int rowOrder) {
  ErrorHandler handler;
  DecompressState state;
  state.info.err = jpeg_std_error(&handler.manager);
  handler.manager.error_exit = raiseError;
  handler.manager.emit_message = onMessage;
  std::vector<std::uint8_t> staging;
  std::vector<JSAMPROW> rows;
  if (setjmp(handler.jump)) {
    hostBitmapRelease(out);
    return fail(error, std::string("damaged JPEG file: ") + handler.message);
  }
  jpeg_create_decompress(&state.info);
  state.info.mem->max_memory_to_use = kJpegMemoryLimit;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = onProgress;
  state.info.progress = &progress;
  if (!decode(&state.info, file, out, error, rowOrder, staging, rows)) {
    hostBitmapRelease(out);
    return false;
  }
  return true;
}

namespace {

struct CompressState {
  jpeg_compress_struct info{};
  ~CompressState() { jpeg_destroy_compress(&info); }
};

// The work after the error jump is set, as for decoding.
void encode(jpeg_compress_struct* info, std::FILE* file, const HostBitmap& bitmap, int quality,
            std::vector<std::uint8_t>& block, std::vector<JSAMPROW>& rows) {
  jpeg_stdio_dest(info, file);
  const int bits = bitmap.bitsPerPixel;
  // Gray rows where the bitmap is gray (a gray ramp, or black and white);
  // 8-bit gray and 24-bit rows go to libjpeg as they are stored, any other
  // is converted a band at a time.
  const bool gray = isGrayRamp(bitmap) || (bits == 1 && isBlackAndWhite(bitmap));
  const bool direct = (gray && bits == 8) || bits == 24;
  info->image_width = static_cast<JDIMENSION>(bitmap.width);
  info->image_height = static_cast<JDIMENSION>(bitmap.height);
  info->input_components = gray ? 1 : 3;
  info->in_color_space = gray ? JCS_GRAYSCALE : bits == 24 ? JCS_EXT_BGR : JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  // The density is the resolution in dots per inch where the field holds it.
  if (bitmap.xResolution > 0 && bitmap.yResolution > 0 && bitmap.xResolution <= 65535 && bitmap.yResolution <= 65535) {
    info->write_JFIF_header = TRUE;
    info->density_unit = 1;
    info->X_density = static_cast<UINT16>(bitmap.xResolution);
    info->Y_density = static_cast<UINT16>(bitmap.yResolution);
  }
  jpeg_start_compress(info, TRUE);
  const std::size_t width = static_cast<std::size_t>(bitmap.width);
  if (!direct) block.resize(width * 3 * kBandRows);
  rows.resize(kBandRows);
  for (int first = 0; first < bitmap.height; first += kBandRows) {
    const int count = bitmap.height - first < kBandRows ? bitmap.height - first : kBandRows;
    for (int k = 0; k < count; ++k) {
      if (direct) {
        rows[k] = rowAt(bitmap, first + k);
        continue;
      }
      std::uint8_t* row = block.data() + width * 3 * static_cast<std::size_t>(k);
      rgbRow(bitmap, first + k, row);
      if (gray) {
        for (std::size_t x = 0; x < width; ++x) row[x] = row[3 * x];
      }
      rows[k] = row;
    }
    // A file destination takes every row given; a call that takes none
    // would loop for ever.
    int done = 0;
    while (done < count) {
      const auto taken = jpeg_write_scanlines(info, rows.data() + done, static_cast<JDIMENSION>(count - done));
      if (taken == 0) ERREXIT(info, JERR_FILE_WRITE);
      done += static_cast<int>(taken);
    }
  }
  jpeg_finish_compress(info);
}

}  // namespace

bool writeJpeg(std::FILE* file, const HostBitmap& bitmap, int quality, std::string* error) {
  ErrorHandler handler;
  CompressState state;
  state.info.err = jpeg_std_error(&handler.manager);
  handler.manager.error_exit = raiseError;
  std::vector<std::uint8_t> block;
  std::vector<JSAMPROW> rows;
  if (setjmp(handler.jump)) return fail(error, std::string("cannot write JPEG file: ") + handler.message);
  jpeg_create_compress(&state.info);
  encode(&state.info, file, bitmap, quality, block, rows);
  return true;
}

}  // namespace pdffilter::host::image

#endif
