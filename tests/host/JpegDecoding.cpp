/*
 * Decodes JPEG data held in memory and measures how far two sample sets differ. JpegDecoding::of
 * owns the libjpeg structures and lends them to decode, which fills in the result. A library error
 * jumps back into decode and ends up as ok being false.
 */
#include "host/JpegDecoding.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace pdffilter::test {

namespace {

// The manager must stay the first member: libjpeg keeps a pointer to it alone, and fail casts that
// pointer back to the whole struct.
struct Errors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void fail(j_common_ptr info) { std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1); }
void quiet(j_common_ptr) {}

bool decode(const std::vector<std::uint8_t>& data, JpegDecoding& out, jpeg_decompress_struct& info, Errors& errors) {
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = fail;
  errors.manager.output_message = quiet;
  // Set before the decompressor is created, since any libjpeg call from there on may jump back
  // here.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  out.baseline = !info.progressive_mode && !info.arith_code;
  out.jfif = info.saw_JFIF_marker;
  out.lumaSampling[0] = info.comp_info[0].h_samp_factor;
  out.lumaSampling[1] = info.comp_info[0].v_samp_factor;
  jpeg_start_decompress(&info);
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.components = info.output_components;
  // The output sizes are valid only once decompression has started.
  out.samples.resize(static_cast<std::size_t>(out.width) * out.height * out.components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.samples.data() + static_cast<std::size_t>(info.output_scanline) * out.width * out.components;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

JpegDecoding JpegDecoding::of(const std::vector<std::uint8_t>& data) {
  JpegDecoding out;
  jpeg_decompress_struct info{};
  Errors errors{};
  out.ok = !data.empty() && decode(data, out, info, errors);
  return out;
}

double meanError(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // Far above any real error, so an empty result from a failed decoding can't pass as a close
  // match.
  if (a.size() != b.size() || a.empty()) return 1e9;
  double total = 0;
  for (std::size_t i = 0; i < a.size(); ++i) total += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
  return total / static_cast<double>(a.size());
}

}  // namespace pdffilter::test
