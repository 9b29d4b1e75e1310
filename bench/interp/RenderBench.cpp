// Rendering page 1 of a multi-page PDF and PostScript document: the
// pdffilter render command against the gs command writing the same page to
// a raster file, and where the module's time goes (binding, start-up, the
// whole load in process, the row delivery).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "boundary/Requests.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/LoadRequestRecords.h"
#include "interp/DisplayDevice.h"
#include "interp/InterpreterApi.h"
#include "interp/InterpreterInstance.h"
#include "interp/ThreadState.h"

namespace pdffilter {
namespace {

std::string ownFolder() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = 0;
  std::string path = self;
  return path.substr(0, path.rfind('/'));
}

bool shell(const std::string& command) {
  int status = std::system((command + " </dev/null >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A real multi-page document: a licence text set by enscript (PostScript),
// and the same document through the interpreter's PDF writer.
struct Documents {
  std::string folder;
  std::string ps;
  std::string pdf;
  bool ready = false;
  Documents() {
    char pattern[] = "/tmp/pdffilter-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder = pattern;
    ps = folder + "/doc.ps";
    pdf = folder + "/doc.pdf";
    ready = shell("enscript -q -2r -p '" + ps + "' /usr/share/common-licenses/GPL-3") &&
            shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o '" + pdf + "' '" + ps + "'");
  }
};

const Documents& documents() {
  static Documents docs;
  return docs;
}

const std::string& input(int pdf) { return pdf != 0 ? documents().pdf : documents().ps; }

void cliRender(benchmark::State& state) {
  const auto& docs = documents();
  if (!docs.ready) return state.SkipWithError("enscript or gs missing");
  std::string command = ownFolder() + "/../bin/pdffilter render '" + input(static_cast<int>(state.range(0))) +
                        "' --page 1 --bits 24 --dpi " + std::to_string(state.range(1)) + " -o '" + docs.folder +
                        "/cli.ppm'";
  for (auto _ : state) {
    if (!shell(command)) return state.SkipWithError("pdffilter render failed");
  }
}

void gsCommand(benchmark::State& state) {
  const auto& docs = documents();
  if (!docs.ready) return state.SkipWithError("enscript or gs missing");
  std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -dFirstPage=1 -dLastPage=1 -r" +
                        std::to_string(state.range(1)) + " -o '" + docs.folder + "/gs.ppm' '" +
                        input(static_cast<int>(state.range(0))) + "'";
  for (auto _ : state) {
    if (!shell(command)) return state.SkipWithError("gs failed");
  }
}

// The whole load of page 1 in this process (no process start, no image
// file): page query, binding, start-up, interpretation, delivery.
void inProcessLoad(benchmark::State& state) {
  const auto& docs = documents();
  if (!docs.ready) return state.SkipWithError("enscript or gs missing");
  bool pdf = state.range(0) != 0;
  int dpi = static_cast<int>(state.range(1));
  std::u16string name;
  for (char c : input(pdf ? 1 : 0)) name += static_cast<char16_t>(static_cast<unsigned char>(c));
  host::LoadRequestRecords records(name);
  records.setResolution(dpi, dpi);
  records.info().set<FileInfoRecord::format>(pdf ? FileInfoRecord::kFormatPdf : FileInfoRecord::kFormatPostScript);
  records.info().set<FileInfoRecord::width>(792 * dpi / 72);
  records.info().set<FileInfoRecord::height>(612 * dpi / 72);
  records.info().set<FileInfoRecord::bitsPerPixel>(24);
  records.info().set<FileInfoRecord::pageCount>(2);
  records.loadRequest().set<FilterLoadParams::textAlphaBits>(1);
  records.loadRequest().set<FilterLoadParams::graphicsAlphaBits>(1);
  if (!records.allocateBitmap(1)) return state.SkipWithError("no bitmap");
  for (auto _ : state) {
    std::int32_t result = loadRequest(records.loadRequest().data());
    if (result != 1) return state.SkipWithError(("load failed: " + std::to_string(result)).c_str());
  }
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

// A letter page at the given resolution, 24 bits, delivered row by row
// into the kit's bitmap.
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
  api->loadRecord = records.loadRequest().data();
  int device = 0;
  onDisplayOpen(displayCallerHandle(), &device);
  onDisplaySize(displayCallerHandle(), &device, width, height, stride, 0x30804, image.data());
  DisplayImage* shown = findDisplayImage(displayCallerHandle(), &device);
  for (auto _ : state) {
    if (deliverPage(shown) != 1) return state.SkipWithError("delivery failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
  onDisplayClose(displayCallerHandle(), &device);
  api->loadRecord = nullptr;
}

void pageArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"pdf", "dpi"});
  for (int pdf : {1, 0}) {
    for (int dpi : {150, 300}) b->Args({pdf, dpi});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(cliRender)->Apply(pageArguments);
BENCHMARK(gsCommand)->Apply(pageArguments);
BENCHMARK(inProcessLoad)->Apply(pageArguments);
BENCHMARK(bindAndUnbind)->Unit(benchmark::kMillisecond);
BENCHMARK(startAndStop)->Unit(benchmark::kMillisecond);
BENCHMARK(delivery)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pdffilter

BENCHMARK_MAIN();
