// Saving a 2550 x 3300 page (letter at 300 dpi) compressed, side by side
// with Debian's tools doing the same job:
//   a text page set by Ghostscript, 1 bit: fltSave as G4 and as JBIG2,
//     against tiff2pdf wrapping libtiff's G4 TIFF of the same bits;
//   a photo-like page, 24 bits: fltSave as JPEG (the kit's JPEG module,
//     quality factor 27 = libjpeg quality 75, 4:4:4), against libjpeg-turbo
//     coding the same pixels alone, tiff2pdf -j on an uncompressed TIFF of
//     them and img2pdf passing libjpeg-turbo's JPEG through.
// Each reports its wall time and the bytes it produced (out_bytes); the
// saves also report the image data alone (image_bytes).  The tools run as
// processes, so their times include starting them.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "host/SyntheticPhoto.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFile.h"
#include "host/kit/ModuleLoader.h"
#include "host/kit/SaveRequestRecords.h"

namespace pdffilter {
namespace {

constexpr int kWidth = 2550;
constexpr int kHeight = 3300;
constexpr int kJpegQualityFactor = 27;  // libjpeg's 75
constexpr int kLibjpegQuality = 75;

std::string repositoryRoot() {
  std::string file = __FILE__;
  return file.substr(0, file.rfind("/bench/"));
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

long fileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<long>(in.tellg()) : -1;
}

// The bytes of an image stream as the file's length object gives them:
// the last length object of a one-page file of the module (a+4).
long imageBytes(const std::string& pdf) {
  std::ifstream in(pdf, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  std::size_t image = s.find("/Subtype /Image");
  std::size_t length = s.find("/Length ", image);
  if (image == std::string::npos || length == std::string::npos) return -1;
  int object = std::atoi(s.c_str() + length + 8);
  std::size_t at = s.find("\n" + std::to_string(object) + " 0 obj\n");
  return at == std::string::npos ? -1 : std::atol(s.c_str() + at + std::to_string(object).size() + 8);
}

// The benchmarks live in bench/ beside the build's bin/.
std::string moduleBesideTheBench() {
  std::string self = host::ModuleLoader::defaultPath();
  return self.substr(0, self.rfind('/')) + "/../bin/libpdffilter.so";
}

// The G4 data of a one-strip TIFF, as tiffdump reports its byte count.
long stripBytes(const std::string& tiff) {
  std::FILE* pipe = popen(("tiffdump '" + tiff + "'").c_str(), "r");
  if (pipe == nullptr) return -1;
  char line[512];
  long bytes = -1;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const char* at = std::strstr(line, "StripByteCounts");
    const char* value = at != nullptr ? std::strchr(at, '<') : nullptr;
    if (value != nullptr) bytes = std::atol(value + 1);
  }
  pclose(pipe);
  return bytes;
}

struct Pages {
  std::string folder;
  HostBitmap text{};
  HostBitmap photo{};
  host::ModuleLoader module;
  bool ready = false;

  Pages() {
    const char* base = std::getenv("TMPDIR");
    folder = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/pdffilter-bench-compress";
    run("rm -rf '" + folder + "' && mkdir -p '" + folder + "'");
    std::string error;
    ready = run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r300 -o '" + folder + "/text.pbm' '" +
                repositoryRoot() + "/tests/fixtures/compress/textpage.ps'") &&
            host::readImageFile(folder + "/text.pbm", &text, &error) && text.width == kWidth &&
            hostBitmapCreate(&photo, kWidth, kHeight, 24, 1);
    if (!ready) return;
    test::paintPhoto(photo);
    ready =
        host::writeImageFile(folder + "/photo.ppm", photo, &error) &&
        run("ppm2tiff '" + folder + "/text.pbm' '" + folder + "/text.tif'") &&
        run("tiffcp -c g4 -r " + std::to_string(kHeight) + " '" + folder + "/text.tif' '" + folder + "/text-g4.tif'") &&
        run("ppm2tiff '" + folder + "/photo.ppm' '" + folder + "/photo.tif'") && module.load(moduleBesideTheBench());
  }
  ~Pages() {
    hostBitmapRelease(&text);
    hostBitmapRelease(&photo);
    run("rm -rf '" + folder + "'");
  }
};

Pages& pages() {
  static Pages p;
  return p;
}

std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

void saveWithModule(benchmark::State& state, HostBitmap& bitmap, std::int32_t format, const char* name) {
  Pages& p = pages();
  if (!p.ready) {
    state.SkipWithError("set-up failed (gs, libtiff tools or the module)");
    return;
  }
  const std::string pdf = p.folder + "/" + name + ".pdf";
  host::SaveRequestRecords records(widen(pdf), &bitmap);
  records.setFormat(format, bitmap.bitsPerPixel);
  records.setQualityFactor(kJpegQualityFactor);
  for (auto _ : state) {
    if (p.module.save()(records.request().data()) != 1) {
      state.SkipWithError("fltSave failed");
      return;
    }
  }
  state.counters["out_bytes"] = static_cast<double>(fileSize(pdf));
  state.counters["image_bytes"] = static_cast<double>(imageBytes(pdf));
}

void runTool(benchmark::State& state, const std::string& command, const std::string& output) {
  Pages& p = pages();
  if (!p.ready) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    if (!run(command)) {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
  }
  state.counters["out_bytes"] = static_cast<double>(fileSize(output));
}

void BM_SaveG4(benchmark::State& state) { saveWithModule(state, pages().text, kSavePdfFaxG4, "g4"); }

void BM_SaveJbig2(benchmark::State& state) { saveWithModule(state, pages().text, kSavePdfJbig2, "jbig2"); }

void BM_Tiff2PdfG4(benchmark::State& state) {
  const std::string& f = pages().folder;
  runTool(state, "tiff2pdf -o '" + f + "/tiff2pdf-g4.pdf' '" + f + "/text-g4.tif'", f + "/tiff2pdf-g4.pdf");
  state.counters["image_bytes"] = static_cast<double>(stripBytes(f + "/text-g4.tif"));
}

void BM_SaveJpeg(benchmark::State& state) { saveWithModule(state, pages().photo, kSavePdfJpeg, "jpeg"); }

// libjpeg-turbo on the same pixels with the module's settings, into memory.
void BM_LibjpegAlone(benchmark::State& state) {
  HostBitmap& photo = pages().photo;
  if (!pages().ready) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::vector<std::uint8_t> last;
  for (auto _ : state) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kLibjpegQuality, TRUE);
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = photo.pixels + static_cast<std::size_t>(info.next_scanline) * photo.bytesPerLine;
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    last.assign(out, out + size);
    std::free(out);
  }
  // img2pdf's input.
  std::ofstream(pages().folder + "/libjpeg.jpg", std::ios::binary)
      .write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(last.size()));
  state.counters["out_bytes"] = static_cast<double>(last.size());
}

void BM_Tiff2PdfJpeg(benchmark::State& state) {
  const std::string& f = pages().folder;
  runTool(
      state,
      "tiff2pdf -j -q " + std::to_string(kLibjpegQuality) + " -o '" + f + "/tiff2pdf-jpeg.pdf' '" + f + "/photo.tif'",
      f + "/tiff2pdf-jpeg.pdf");
}

void BM_Img2PdfJpeg(benchmark::State& state) {
  const std::string& f = pages().folder;
  if (fileSize(f + "/libjpeg.jpg") <= 0) {
    state.SkipWithError("needs BM_LibjpegAlone's JPEG file first");
    return;
  }
  runTool(state, "img2pdf -o '" + f + "/img2pdf.pdf' '" + f + "/libjpeg.jpg'", f + "/img2pdf.pdf");
}

BENCHMARK(BM_SaveG4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tiff2PdfG4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveJbig2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibjpegAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tiff2PdfJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Img2PdfJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pdffilter

BENCHMARK_MAIN();
