#include "host/kit/JpegEncoder.h"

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
constexpr JDIMENSION kRowsPerCall = 16;

struct ErrorHandler {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void raiseError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorHandler*>(info->err)->jump, 1); }

void dropMessage(j_common_ptr) {}

// Hands the library's output to the sink a staging block at a time.
struct Destination {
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
  std::size_t pending = kStagingSize - d->manager.free_in_buffer;
  if (pending > 0 && !d->sink->write(d->staging, pending)) {
    d->sinkFailed = true;
    raiseError(reinterpret_cast<j_common_ptr>(info));
  }
}

struct Job {
  jpeg_compress_struct info;
  ErrorHandler errors;
  Destination destination;
};

// Runs the library; kept apart so that nothing with a destructor lives in
// the frame that longjmp may leave.
std::int32_t run(Job& job, const JpegEncoder::Image& image, const JpegEncoder::Settings& settings,
                 std::uint8_t* converted) {
  jpeg_compress_struct& info = job.info;
  info.err = jpeg_std_error(&job.errors.manager);
  job.errors.manager.error_exit = raiseError;
  job.errors.manager.output_message = dropMessage;
  if (setjmp(job.errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    return job.destination.sinkFailed ? -5 : -1;
  }
  jpeg_create_compress(&info);
  job.destination.manager.init_destination = startDestination;
  job.destination.manager.empty_output_buffer = flushDestination;
  job.destination.manager.term_destination = endDestination;
  info.dest = &job.destination.manager;

  const bool colour = image.layout == JpegEncoder::Layout::Rgb || image.layout == JpegEncoder::Layout::Bgr;
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = colour ? 3 : 1;
  info.in_color_space = !colour ? JCS_GRAYSCALE : image.layout == JpegEncoder::Layout::Bgr ? JCS_EXT_BGR : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, settings.quality, TRUE);
  if (colour) {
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
    if (converted != nullptr) count = 1;
    for (JDIMENSION i = 0; i < count; ++i) {
      const std::uint8_t* source = image.topRow + static_cast<std::ptrdiff_t>(first + i) * image.stride;
      rows[i] = const_cast<JSAMPROW>(source);
    }
    if (converted != nullptr) {
      const std::uint8_t* source = rows[0];
      for (std::int32_t x = 0; x < image.width; ++x) {
        const std::uint8_t* entry = image.palette + 4 * source[x];
        converted[x] = static_cast<std::uint8_t>((114 * entry[0] + 587 * entry[1] + 299 * entry[2] + 500) / 1000);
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
      (image.layout == Layout::Indexed && image.palette == nullptr)) {
    return -13;
  }
  std::vector<std::uint8_t> converted;
  if (image.layout == Layout::Indexed) converted.resize(static_cast<std::size_t>(image.width));
  auto job = std::make_unique<Job>();
  job->destination.sink = &sink;
  job->destination.sinkFailed = false;
  return run(*job, image, settings, converted.empty() ? nullptr : converted.data());
}
#else
std::int32_t JpegEncoder::encode(const Image&, const Settings&, ByteSink&) { return -13; }
#endif

std::int32_t JpegEncoder::qualityFromFactor(std::int32_t factor) {
  if (factor <= kBestQualityFactor) return 100;
  std::int32_t quality = 100 - (factor - kBestQualityFactor);
  return quality < 1 ? 1 : quality;
}

bool JpegEncoder::samplingForFormat(std::int32_t format, Sampling* sampling) {
  switch (format) {
    case kFormatJpeg: *sampling = Sampling::Full; return true;
    case kFormatJpeg422: *sampling = Sampling::Half; return true;
    case kFormatJpeg411: *sampling = Sampling::Quarter; return true;
    default: return false;
  }
}

}  // namespace pdffilter::host
