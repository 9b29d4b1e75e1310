/*
 * Compresses gray, colour or palette-index rows through libjpeg and passes the finished bytes to a
 * ByteSink in staging blocks. encode checks the image, prepares the palette and row buffer for
 * indexed input, and leaves the library calls to run. The Destination callbacks move the
 * compressed data out. Both library errors and sink refusals leave run by longjmp, and the
 * sinkFailed flag tells them apart afterwards. The last two functions translate the kit's numbers
 * into values for Settings.
 */
#include "host/kit/JpegEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#if !defined(PDFFILTER_KIT_NO_JPEG)
#include <jpeglib.h>
#endif

#include "base/HostOperations.h"

namespace pdffilter::host {

// The Windows kit has no libjpeg: it offers no JPEG coding.
#if !defined(PDFFILTER_KIT_NO_JPEG)
namespace {

constexpr std::size_t kStagingSize = 64 * 1024;
// Upper bound on the row pointers gathered for one jpeg_write_scanlines call; the last batch may
// be shorter.
constexpr JDIMENSION kRowsPerCall = 16;

// The library knows only the jpeg_error_mgr pointer, and raiseError casts that back to the whole
// struct, so manager must stay the first member.
struct ErrorHandler {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default handler ends the process; the jump
// returns control to run instead.
[[noreturn]] void raiseError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorHandler*>(info->err)->jump, 1); }

void dropMessage(j_common_ptr) {}

// Hands the library's output to the sink a staging block at a time.
struct Destination {
  // First for the same reason as in ErrorHandler: the callbacks cast info->dest back to
  // Destination.
  jpeg_destination_mgr manager;
  ByteSink* sink;
  bool sinkFailed;
  JOCTET staging[kStagingSize];
};

void startDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  d->manager.next_output_byte = d->staging;
  d->manager.free_in_buffer = kStagingSize;
}

// libjpeg calls this when the staging block is full. The whole block is written, whatever
// free_in_buffer says, because the library does not keep that field current at this point.
boolean flushDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  if (!d->sink->write(d->staging, kStagingSize)) {
    d->sinkFailed = true;
    raiseError(reinterpret_cast<j_common_ptr>(info));
  }
  d->manager.next_output_byte = d->staging;
  d->manager.free_in_buffer = kStagingSize;
  return TRUE;
}

void endDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  // Only the used part of the last block goes out: with 65000 of 65536 bytes still free, 536 are
  // written.
  std::size_t pending = kStagingSize - d->manager.free_in_buffer;
  if (pending > 0 && !d->sink->write(d->staging, pending)) {
    d->sinkFailed = true;
    raiseError(reinterpret_cast<j_common_ptr>(info));
  }
}

// Looks at all 256 entries, so the black padding after a short palette counts as gray too. One
// entry with unequal blue, green and red makes the whole image colour.
bool grayPalette(const std::uint8_t* palette) {
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t* entry = palette + 4 * i;
    if (entry[0] != entry[1] || entry[1] != entry[2]) return false;
  }
  return true;
}

struct Job {
  jpeg_compress_struct info;
  ErrorHandler errors;
  Destination destination;
};

// Runs the library; kept apart so that nothing with a destructor lives in
// the frame that longjmp may leave.
// palette: the image's palette widened to 256 entries (Indexed only).
std::int32_t run(Job& job, const JpegEncoder::Image& image, const JpegEncoder::Settings& settings,
                 const std::uint8_t* palette, std::uint8_t* converted) {
  jpeg_compress_struct& info = job.info;
  info.err = jpeg_std_error(&job.errors.manager);
  job.errors.manager.error_exit = raiseError;
  job.errors.manager.output_message = dropMessage;
  // Errors raised further down land here a second time with a nonzero value. The job belongs to
  // the caller, so its contents are still valid after the jump.
  if (setjmp(job.errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    return job.destination.sinkFailed ? -5 : -1;
  }
  jpeg_create_compress(&info);
  job.destination.manager.init_destination = startDestination;
  job.destination.manager.empty_output_buffer = flushDestination;
  job.destination.manager.term_destination = endDestination;
  info.dest = &job.destination.manager;

  const bool indexed = image.layout == JpegEncoder::Layout::Indexed;
  const bool colour = image.layout == JpegEncoder::Layout::Rgb || image.layout == JpegEncoder::Layout::Bgr ||
                      (indexed && !grayPalette(palette));
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  // An indexed image with a gray palette takes the one-component path, which saves coding chroma
  // that would carry nothing.
  info.input_components = colour ? 3 : 1;
  info.in_color_space = !colour ? JCS_GRAYSCALE : image.layout == JpegEncoder::Layout::Bgr ? JCS_EXT_BGR : JCS_RGB;
  // The defaults depend on in_color_space, so it has to be set first; quality and sampling then
  // override what this call chose.
  jpeg_set_defaults(&info);
  // TRUE limits the quantisation tables to 8-bit values, which baseline decoders need even at low
  // quality.
  jpeg_set_quality(&info, settings.quality, TRUE);
  if (colour) {
    // Factors are relative to the largest one, so raising luma to 2 while chroma stays at 1 halves
    // the chroma: 2x1 for Half, 2x2 for Quarter.
    info.comp_info[0].h_samp_factor = settings.sampling == JpegEncoder::Sampling::Full ? 1 : 2;
    info.comp_info[0].v_samp_factor = settings.sampling == JpegEncoder::Sampling::Quarter ? 2 : 1;
    for (int c = 1; c < 3; ++c) {
      info.comp_info[c].h_samp_factor = 1;
      info.comp_info[c].v_samp_factor = 1;
    }
  }
  jpeg_start_compress(&info, TRUE);

  JSAMPROW rows[kRowsPerCall];
  while (info.next_scanline < info.image_height) {
    JDIMENSION first = info.next_scanline;
    JDIMENSION count = info.image_height - first < kRowsPerCall ? info.image_height - first : kRowsPerCall;
    // The conversion buffer holds a single row, so indexed images go through one row per call.
    if (converted != nullptr) count = 1;
    for (JDIMENSION i = 0; i < count; ++i) {
      // The row number is made signed before multiplying, so a negative stride walks down a
      // bottom-up image: row 2 at stride -100 lies 200 bytes before topRow.
      const std::uint8_t* source = image.topRow + static_cast<std::ptrdiff_t>(first + i) * image.stride;
      rows[i] = const_cast<JSAMPROW>(source);
    }
    if (converted != nullptr) {
      const std::uint8_t* source = rows[0];
      if (colour) {
        for (std::int32_t x = 0; x < image.width; ++x) {
          const std::uint8_t* entry = palette + 4 * source[x];
          // Palette entries are stored blue first, while indexed colour is declared as JCS_RGB,
          // hence the swap.
          converted[3 * x] = entry[2];
          converted[3 * x + 1] = entry[1];
          converted[3 * x + 2] = entry[0];
        }
      } else {
        for (std::int32_t x = 0; x < image.width; ++x) converted[x] = palette[4 * source[x]];
      }
      rows[0] = converted;
    }
    jpeg_write_scanlines(&info, rows, count);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return 1;
}

}  // namespace

std::int32_t JpegEncoder::encode(const Image& image, const Settings& settings, ByteSink& sink) {
  // Baseline JPEG holds at most 65535 rows and columns.
  if (image.topRow == nullptr || image.width < 1 || image.height < 1 || image.width > 65535 || image.height > 65535 ||
      (image.layout == Layout::Indexed && image.palette == nullptr && image.paletteEntries > 0)) {
    return -13;
  }
  std::vector<std::uint8_t> converted;
  std::vector<std::uint8_t> palette;
  if (image.layout == Layout::Indexed) {
    // Sized for three bytes per pixel, since whether the palette is gray is only decided in run.
    converted.resize(3 * static_cast<std::size_t>(image.width));
    // Zero filling makes indices beyond the supplied entries black and lets run look up any byte
    // value without a range check.
    palette.assign(4 * 256, 0);
    const std::int32_t entries = image.paletteEntries > 256 ? 256 : image.paletteEntries;
    if (entries > 0) {
      std::copy(image.palette, image.palette + 4 * entries, palette.begin());
    } else {
      // A bitmap without a colour table holds gray levels.
      for (int i = 0; i < 256; ++i) std::fill_n(palette.begin() + 4 * i, 3, static_cast<std::uint8_t>(i));
    }
  }
  // On the heap because the job contains the 64 KB staging block.
  auto job = std::make_unique<Job>();
  job->destination.sink = &sink;
  job->destination.sinkFailed = false;
  return run(*job, image, settings, palette.empty() ? nullptr : palette.data(),
             converted.empty() ? nullptr : converted.data());
}
#else
std::int32_t JpegEncoder::encode(const Image&, const Settings&, ByteSink&) { return -13; }
#endif

std::int32_t JpegEncoder::qualityFromFactor(std::int32_t factor) {
  if (factor <= kBestQualityFactor) return 100;
  // With the best factor at 2, factor 27 gives 100 - 25 = 75, and factors from 101 upwards end at
  // 1.
  std::int32_t quality = 100 - (factor - kBestQualityFactor);
  return quality < 1 ? 1 : quality;
}

// On false, *sampling is left as it was.
bool JpegEncoder::samplingForFormat(std::int32_t format, Sampling* sampling) {
  switch (format) {
    case kFormatJpeg: *sampling = Sampling::Full; return true;
    case kFormatJpeg422: *sampling = Sampling::Half; return true;
    case kFormatJpeg411: *sampling = Sampling::Quarter; return true;
    default: return false;
  }
}

}  // namespace pdffilter::host
