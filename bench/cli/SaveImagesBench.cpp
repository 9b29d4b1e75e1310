// pdffilter save of ten 2550 x 3300 24-bit pages (a letter page scanned at
// 300 dpi) in one command, from PNG and from PNM files, beside the
// independent tools that make a PDF file of the same pages: libtiff's
// tiff2pdf (from one ten-page TIFF of the pages, uncompressed) and img2pdf
// (from the PNG files).  Each case
// runs the program as a user does, start-up included; the pages are
// Ghostscript's renderings of the bundled sample, made once per run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The pages and their folder, made at the first use, removed at exit.
struct Pages {
  std::string folder;
  std::string pngs;  // ten names for the command line
  std::string pnms;
  std::string tiff;  // the ten-page TIFF file
  bool ok = false;

  Pages() {
    char name[] = "/tmp/pdffilter-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) return;
    folder = name;
    const std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE -r300 ";
    const std::string sample = " " + quoted(PDFFILTER_SAMPLE_PDF);
    if (std::system((gs + "-sDEVICE=png16m -o " + quoted(folder + "/p%d.png") + sample).c_str()) != 0) return;
    if (std::system((gs + "-sDEVICE=tiff24nc -o " + quoted(folder + "/p%d.tif") + sample).c_str()) != 0) return;
    if (std::system((gs + "-sDEVICE=ppmraw -o " + quoted(folder + "/p%d.ppm") + sample).c_str()) != 0) return;
    std::string tiffs;
    for (int i = 0; i < 10; ++i) {
      const std::string page = folder + "/p" + std::to_string(i % 2 + 1);
      pngs += quoted(page + ".png") + " ";
      pnms += quoted(page + ".ppm") + " ";
      tiffs += quoted(page + ".tif") + " ";
    }
    tiff = folder + "/ten.tif";
    ok = std::system(("tiffcp " + tiffs + quoted(tiff)).c_str()) == 0;
  }
  ~Pages() {
    if (!folder.empty()) std::system(("rm -rf " + quoted(folder)).c_str());
  }
};

const Pages& pages() {
  static const Pages made;
  return made;
}

void runCommand(benchmark::State& state, const std::string& command, const std::string& output) {
  const Pages& p = pages();
  if (!p.ok) {
    state.SkipWithError("the pages could not be made (gs, tiffcp)");
    return;
  }
  const std::string out = p.folder + "/" + output;
  for (auto _ : state) {
    std::remove(out.c_str());
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
  }
  std::FILE* f = std::fopen(out.c_str(), "rb");
  if (f != nullptr) {
    std::fseek(f, 0, SEEK_END);
    state.counters["output_MB"] = static_cast<double>(std::ftell(f)) / 1e6;
    std::fclose(f);
  }
}

void BM_PdffilterSave(benchmark::State& state, bool png, const char* options) {
  const Pages& p = pages();
  runCommand(state,
             quoted(PDFFILTER_BIN "/pdffilter") + " save " + (png ? p.pngs : p.pnms) + "-o " +
                 quoted(p.folder + "/out.pdf") + " " + options,
             "out.pdf");
}
BENCHMARK_CAPTURE(BM_PdffilterSave, png, true, "")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_PdffilterSave, pnm, false, "")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_PdffilterSave, png_jpeg, true, "--compression jpeg")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_PdffilterSave, png_lzw, true, "--compression lzw")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_Tiff2pdf(benchmark::State& state) {
  const Pages& p = pages();
  runCommand(state, "tiff2pdf -o " + quoted(p.folder + "/t2p.pdf") + " " + quoted(p.tiff), "t2p.pdf");
}
BENCHMARK(BM_Tiff2pdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Img2pdf(benchmark::State& state) {
  const Pages& p = pages();
  runCommand(state, "img2pdf " + p.pngs + "-o " + quoted(p.folder + "/i2p.pdf"), "i2p.pdf");
}
BENCHMARK(BM_Img2pdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
