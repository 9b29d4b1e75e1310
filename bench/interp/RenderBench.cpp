// Rendering pages of real PDF and PostScript documents: the pdffilter
// render command against the gs command rendering the same page at the same
// resolution, depth and alpha bits to a raster file, the load request alone
// in this process, whole documents against gs writing every page to files,
// the peak memory of both commands, and where the module's time goes
// (binding, start-up, the row delivery).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "BenchPrograms.h"
#include "DirectInterpreter.h"
#include "base/HostRecords.h"
#include "boundary/RecordDecoding.h"
#include "boundary/Requests.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFile.h"
#include "host/kit/LoadRequestRecords.h"
#include "interp/DisplayDevice.h"
#include "interp/InterpreterApi.h"
#include "interp/InterpreterInstance.h"
#include "interp/RenderRequest.h"
#include "interp/ResourcePaths.h"
#include "interp/ThreadState.h"

namespace pdffilter {
namespace {

using bench::ownFolder;
using bench::runProgram;
using bench::shell;

std::string sourceFolder() {
  std::string bench = ownFolder();
  // build/<flavour>/bench -> the tree's root
  return bench + "/../../..";
}

// A long DSC document of `pages` text pages (letter, Times-Roman), written
// by this program, for machines without a manual page to set.
bool writeLongDocument(const std::string& path, int pages) {
  std::ofstream out(path);
  out << "%!PS-Adobe-3.0\n%%Pages: " << pages
      << "\n%%DocumentMedia: Letter 612 792 0 () ()\n%%EndComments\n%%BeginProlog\n"
         "/L { 72 exch moveto show } bind def\n%%EndProlog\n%%BeginSetup\n"
         "/Times-Roman findfont 10 scalefont setfont\n%%EndSetup\n";
  unsigned seed = 7;
  const char* words[] = {"interpreter", "page",     "device", "raster", "the",    "of",     "render", "document",
                         "structuring", "comments", "font",   "image",  "stream", "filter", "a",      "module"};
  for (int p = 1; p <= pages; ++p) {
    out << "%%Page: " << p << " " << p << "\n%%BeginPageSetup\nsave\n%%EndPageSetup\n";
    out << "0.9 setgray 72 700 468 40 rectfill 0 setgray\n";
    for (int line = 0; line < 58; ++line) {
      out << "(";
      for (int w = 0; w < 12; ++w) {
        seed = seed * 1103515245u + 12345u;
        out << words[(seed >> 16) % 16] << ' ';
      }
      out << ") " << 690 - line * 11 << " L\n";
    }
    out << "restore\nshowpage\n";
  }
  out << "%%Trailer\n%%EOF\n";
  return static_cast<bool>(out);
}

int countPages(const std::string& ps) {
  std::ifstream in(ps);
  std::string line;
  int pages = 0;
  while (std::getline(in, line)) pages += line.rfind("%%Page: ", 0) == 0 ? 1 : 0;
  return pages;
}

// The documents: a long PostScript document (the bash manual page set by
// groff when the machine has it, else a generated 90-page one), a 100-page
// PDF file made from a generated document by the interpreter's PDF writer,
// and the tree's own real PDF fixtures.
struct Documents {
  std::string folder;
  std::string longPs;
  int longPsPages = 0;
  std::string longPdf;
  // A real manual of more than 100 pages, the first 100 of which are
  // rendered: the installed copy of Nettle's manual, unpacked.
  std::string manual;
  bool ready = false;
  Documents() {
    char pattern[] = "/tmp/pdffilter-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder = pattern;
    longPs = folder + "/manual.ps";
    if (!shell("(man -Tps bash > '" + longPs + "')") || countPages(longPs) < 50) {
      if (!writeLongDocument(longPs, 90)) return;
    }
    longPsPages = countPages(longPs);
    std::string generated = folder + "/hundred.ps";
    longPdf = folder + "/hundred.pdf";
    const std::string installed = "/usr/share/doc/nettle-dev/nettle.pdf.gz";
    if (shell("(gzip -dc '" + installed + "' > '" + folder + "/nettle.pdf')")) manual = folder + "/nettle.pdf";
    ready = writeLongDocument(generated, 100) &&
            shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o '" + longPdf + "' '" + generated + "'");
  }
  ~Documents() { shell("rm -rf '" + folder + "'"); }
};

const Documents& documents() {
  static Documents docs;
  return docs;
}

struct PageCase {
  const char* name;
  int document;  // 0 the long PostScript, 1 the long PDF, 2 a fixture
  const char* fixture;
  int page;  // 0: the middle page, -1: the last page
};

const PageCase kPages[] = {
    {"manual.ps first", 0, nullptr, 1},
    {"manual.ps middle", 0, nullptr, 0},
    {"manual.ps last", 0, nullptr, -1},
    {"hundred.pdf first", 1, nullptr, 1},
    {"hundred.pdf middle", 1, nullptr, 0},
    {"hundred.pdf last", 1, nullptr, -1},
    {"letter2.pdf", 2, "render/letter2.pdf", 2},
    {"a5land.pdf", 2, "render/a5land.pdf", 1},
    {"rotated.pdf", 2, "render/rotated.pdf", 1},
    {"gs-images.pdf", 2, "streams/gs-images.pdf", 1},
    {"gs-two-pages.pdf", 2, "pdf/gs-two-pages.pdf", 2},
    {"enscript.ps", 2, "render/enscript.ps", 1},
    {"groff.ps", 2, "render/groff.ps", 1},
};

std::string casePath(const PageCase& c) {
  const Documents& docs = documents();
  if (c.document == 0) return docs.longPs;
  if (c.document == 1) return docs.longPdf;
  return sourceFolder() + "/tests/fixtures/" + c.fixture;
}

int casePage(const PageCase& c) {
  const int pages = c.document == 0 ? documents().longPsPages : 100;
  if (c.page == 0) return (pages + 1) / 2;
  if (c.page == -1) return pages;
  return c.page;
}

std::vector<std::string> cliArguments(const std::string& path, const std::string& page, int dpi,
                                      const std::string& out) {
  return {ownFolder() + "/../bin/pdffilter",
          "render",
          path,
          "--page",
          page,
          "--bits",
          "24",
          "--dpi",
          std::to_string(dpi),
          "-o",
          out};
}

std::vector<std::string> gsArguments(const std::string& path, int page, int dpi, const std::string& out) {
  std::vector<std::string> args = {
      "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r" + std::to_string(dpi)};
  if (page > 0) {
    args.push_back("-dFirstPage=" + std::to_string(page));
    args.push_back("-dLastPage=" + std::to_string(page));
  }
  args.push_back("-o");
  args.push_back(out);
  args.push_back(path);
  return args;
}

void timeProgram(benchmark::State& state, const std::vector<std::string>& argv, const std::string& label) {
  long peak = 0;
  for (auto _ : state) {
    if (!runProgram(argv, &peak)) return state.SkipWithError((argv[0] + " failed").c_str());
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.SetLabel(label);
}

std::string pageLabel(const PageCase& c, int dpi) {
  return std::string(c.name) + " p" + std::to_string(casePage(c)) + " " + std::to_string(dpi) + " dpi";
}

// pdffilter render FILE --page N --bits 24 --dpi D -o OUT.ppm, a process
// each time: module load, fltInfo, bitmap, fltLoad, PPM file.
void cliRender(benchmark::State& state) {
  if (!documents().ready) return state.SkipWithError("gs missing");
  const PageCase& c = kPages[state.range(0)];
  const int dpi = static_cast<int>(state.range(1));
  timeProgram(state, cliArguments(casePath(c), std::to_string(casePage(c)), dpi, documents().folder + "/cli.ppm"),
              pageLabel(c, dpi));
}

// gs -sDEVICE=ppmraw -dFirstPage=N -dLastPage=N -rD -o OUT.ppm FILE.
void gsCommand(benchmark::State& state) {
  if (!documents().ready) return state.SkipWithError("gs missing");
  const PageCase& c = kPages[state.range(0)];
  const int dpi = static_cast<int>(state.range(1));
  timeProgram(state, gsArguments(casePath(c), casePage(c), dpi, documents().folder + "/gs.ppm"), pageLabel(c, dpi));
}

// fltInfo once, then fltLoad alone in this process, as a host that renders
// a page it has described: page query, start-up, interpretation, delivery.
void inProcessLoad(benchmark::State& state) {
  if (!documents().ready) return state.SkipWithError("gs missing");
  const PageCase& c = kPages[state.range(0)];
  const int dpi = static_cast<int>(state.range(1));
  std::u16string name;
  for (char ch : casePath(c)) name += static_cast<char16_t>(static_cast<unsigned char>(ch));
  host::LoadRequestRecords records(name);
  records.setPage(casePage(c));
  records.setResolution(dpi, dpi);
  records.infoRequest().set<FilterFileInfo::requestedBits>(24);
  if (!records.openForInfo() || infoRequest(records.infoRequest().data()) != 1) {
    return state.SkipWithError("fltInfo failed");
  }
  records.loadRequest().set<FilterLoadParams::textAlphaBits>(1);
  records.loadRequest().set<FilterLoadParams::graphicsAlphaBits>(1);
  if (!records.allocateBitmap(1)) return state.SkipWithError("no bitmap");
  for (auto _ : state) {
    std::int32_t result = loadRequest(records.loadRequest().data());
    if (result != 1) return state.SkipWithError(("load failed: " + std::to_string(result)).c_str());
  }
  state.SetLabel(pageLabel(c, dpi));
}

// Every page of a long document to numbered files: --page all against gs
// writing the whole document.
void cliRenderAll(benchmark::State& state) {
  if (!documents().ready) return state.SkipWithError("gs missing");
  const bool pdf = state.range(0) != 0;
  const std::string& path = pdf ? documents().longPdf : documents().longPs;
  timeProgram(state, cliArguments(path, "all", 150, documents().folder + "/all.ppm"),
              pdf ? "hundred.pdf 150 dpi" : "manual.ps 150 dpi");
}

void gsCommandAll(benchmark::State& state) {
  if (!documents().ready) return state.SkipWithError("gs missing");
  const bool pdf = state.range(0) != 0;
  const std::string& path = pdf ? documents().longPdf : documents().longPs;
  timeProgram(state, gsArguments(path, 0, 150, documents().folder + "/gs-%d.ppm"),
              pdf ? "hundred.pdf 150 dpi" : "manual.ps 150 dpi");
}

// The first 100 pages of the manual at 150 dpi, to PPM (0) or PNG (1) files,
// by pdffilter render --page 1-100 (tool 0), the gs command (1) and
// mutool draw (2).
constexpr int kManualPages = 100;
void manualPages(benchmark::State& state) {
  const std::string& manual = documents().manual;
  if (manual.empty()) return state.SkipWithError("no manual installed");
  const bool png = state.range(1) != 0;
  const std::string out = documents().folder + "/manual-%d" + (png ? ".png" : ".ppm");
  const std::string last = std::to_string(kManualPages);
  std::vector<std::string> argv;
  switch (state.range(0)) {
    case 0:
      argv = cliArguments(manual, "1-" + last, 150, documents().folder + "/manual" + (png ? ".png" : ".ppm"));
      break;
    case 1:
      argv = {"gs",
              "-q",
              "-dSAFER",
              "-dBATCH",
              "-dNOPAUSE",
              png ? "-sDEVICE=png16m" : "-sDEVICE=ppmraw",
              "-r150",
              "-dFirstPage=1",
              "-dLastPage=" + last,
              "-o",
              out,
              manual};
      break;
    default: argv = {"mutool", "draw", "-q", "-r", "150", "-o", out, manual, "1-" + last}; break;
  }
  const char* tools[] = {"pdffilter render", "gs", "mutool draw"};
  timeProgram(state, argv, std::string(tools[state.range(0)]) + (png ? " png" : " ppm"));
}

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double wallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// fltInfo and fltLoad for every page of the manual in turn in this
// process, as a host that shows the document page after page; with
// range(0) 1 or 2 each bitmap is also written as PPM or PNG.  The second
// and later pages are timed apart (later_ms a page, wall and CPU).
void manualLoadLoop(benchmark::State& state) {
  const std::string& manual = documents().manual;
  if (manual.empty()) return state.SkipWithError("no manual installed");
  std::u16string name;
  for (char ch : manual) name += static_cast<char16_t>(static_cast<unsigned char>(ch));
  const char* extensions[] = {"", ".ppm", ".png"};
  double laterWall = 0;
  double laterCpu = 0;
  double laterLoad = 0;
  for (auto _ : state) {
    for (int page = 1; page <= kManualPages; ++page) {
      const double wall = wallSeconds();
      const double cpu = cpuSeconds();
      host::LoadRequestRecords records(name);
      records.setPage(page);
      records.setResolution(150, 150);
      records.infoRequest().set<FilterFileInfo::requestedBits>(24);
      if (!records.openForInfo() || infoRequest(records.infoRequest().data()) != 1) {
        return state.SkipWithError("fltInfo failed");
      }
      records.loadRequest().set<FilterLoadParams::textAlphaBits>(1);
      records.loadRequest().set<FilterLoadParams::graphicsAlphaBits>(1);
      if (!records.allocateBitmap(1)) return state.SkipWithError("no bitmap");
      const double loadStart = wallSeconds();
      if (loadRequest(records.loadRequest().data()) != 1) return state.SkipWithError("fltLoad failed");
      if (page > 1) laterLoad += wallSeconds() - loadStart;
      std::string error;
      if (state.range(0) != 0 &&
          !host::writeImageFile(documents().folder + "/loop" + extensions[state.range(0)], records.bitmap(), &error)) {
        return state.SkipWithError(error.c_str());
      }
      if (page > 1) {
        laterWall += wallSeconds() - wall;
        laterCpu += cpuSeconds() - cpu;
      }
    }
  }
  const double later = static_cast<double>(state.iterations()) * (kManualPages - 1);
  state.counters["later_ms"] = 1000.0 * laterWall / later;
  state.counters["later_cpu_ms"] = 1000.0 * laterCpu / later;
  state.counters["later_load_ms"] = 1000.0 * laterLoad / later;
  state.SetLabel(std::string("manual 150 dpi") + (state.range(0) == 1 ? " ppm" : state.range(0) == 2 ? " png" : ""));
}

// The floor: the benchmark's own program over the same pages, one
// instance, the document opened once.
void directInterpreter(benchmark::State& state) {
  const std::string& manual = documents().manual;
  if (manual.empty()) return state.SkipWithError("no manual installed");
  char fonts[kFontsFolderSize] = {};
  findFontsFolder(fonts);
  double laterWall = 0;
  double laterCpu = 0;
  for (auto _ : state) {
    bench::DirectInterpreter interpreter;
    if (!interpreter.open(manual, 150, fonts)) return state.SkipWithError("cannot start the library");
    for (int page = 1; page <= kManualPages; ++page) {
      const double wall = wallSeconds();
      const double cpu = cpuSeconds();
      if (!interpreter.showPage(page)) return state.SkipWithError("page failed");
      if (page > 1) {
        laterWall += wallSeconds() - wall;
        laterCpu += cpuSeconds() - cpu;
      }
    }
  }
  const double later = static_cast<double>(state.iterations()) * (kManualPages - 1);
  state.counters["later_ms"] = 1000.0 * laterWall / later;
  state.counters["later_cpu_ms"] = 1000.0 * laterCpu / later;
  state.SetLabel("manual 150 dpi");
}

void bindAndUnbind(benchmark::State& state) {
  InterpreterApi* api = getThreadState()->interpreter;
  unbindInterpreter(api);
  for (auto _ : state) {
    if (bindInterpreter(api) != 0) return state.SkipWithError("cannot bind");
    unbindInterpreter(api);
  }
}

// An instance with the display device and nothing to run.
void startAndStop(benchmark::State& state) {
  InterpreterApi* api = getThreadState()->interpreter;
  if (bindInterpreter(api) != 0) return state.SkipWithError("cannot bind");
  char a0[] = "pdffilter", a1[] = "-dNOPAUSE", a2[] = "-dQUIET", a3[] = "-dDisplayFormat=198660";
  char* argv[] = {a0, a1, a2, a3, nullptr};
  for (auto _ : state) {
    if (startInterpreter(api, 4, argv, nullptr) != 0) return state.SkipWithError("cannot start");
    stopInterpreter(api);
  }
}

// A letter page at the given resolution, 24 bits, held by the display
// device and delivered into the kit's bitmap.
void delivery(benchmark::State& state) {
  int dpi = static_cast<int>(state.range(0));
  int width = 612 * dpi / 72;
  int height = 792 * dpi / 72;
  int stride = ((24 * width + 31) / 32) * 4;
  std::vector<unsigned char> image(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0x80);
  host::LoadRequestRecords records(u"unused");
  records.info().set<FileInfoRecord::width>(width);
  records.info().set<FileInfoRecord::height>(height);
  records.info().set<FileInfoRecord::bitsPerPixel>(24);
  if (!records.allocateBitmap(1)) return state.SkipWithError("no bitmap");
  InterpreterApi* api = getThreadState()->interpreter;
  RenderRequest request;
  decodeLoadRequest(records.loadRequest().data(), &request);
  api->delivery = &request.delivery;
  int device = 0;
  onDisplayOpen(displayCallerHandle(), &device);
  onDisplaySize(displayCallerHandle(), &device, width, height, stride, 0x30804, image.data());
  DisplayImage* shown = findDisplayImage(displayCallerHandle(), &device);
  for (auto _ : state) {
    if (deliverPage(shown) != 1) return state.SkipWithError("delivery failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
  onDisplayClose(displayCallerHandle(), &device);
  api->delivery = nullptr;
}

void pageArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"case", "dpi"});
  for (int c = 0; c < static_cast<int>(sizeof kPages / sizeof kPages[0]); ++c) {
    for (int dpi : {150, 300}) b->Args({c, dpi});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(cliRender)->Apply(pageArguments);
BENCHMARK(gsCommand)->Apply(pageArguments);
BENCHMARK(inProcessLoad)->Apply(pageArguments);
BENCHMARK(cliRenderAll)->ArgName("pdf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(gsCommandAll)->ArgName("pdf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(manualPages)
    ->ArgNames({"tool", "png"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(manualLoadLoop)
    ->ArgName("file")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(directInterpreter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(bindAndUnbind)->Unit(benchmark::kMillisecond);
BENCHMARK(startAndStop)->Unit(benchmark::kMillisecond);
BENCHMARK(delivery)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pdffilter

BENCHMARK_MAIN();
