// A page whose fonts are not embedded, rendered by the load request in
// this process: with the module's font map (as it runs), with the fonts
// folder searched by the interpreter (as before the map; the map is kept
// from being written by a temporary folder that takes no file), and the
// same page with its fonts embedded, which needs neither.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "BenchPrograms.h"
#include "base/HostRecords.h"
#include "boundary/Requests.h"
#include "host/kit/LoadRequestRecords.h"
#include "support/TextPagePdf.h"

namespace pdffilter {
namespace {

// Forty lines in two fonts the interpreter finds only in the system's
// fonts folder, and two of its own.
std::string pageText() {
  std::string content;
  const char* fonts[] = {"/F1", "/F2", "/F3", "/F4"};
  for (int line = 0; line < 40; ++line) {
    content += "BT " + std::string(fonts[line % 4]) + " 14 Tf 40 " + std::to_string(760 - line * 18) + " Td (Line " +
               std::to_string(line) + ": the quick brown fox jumps over the lazy dog) Tj ET\n";
  }
  return test::textPagePdf(
      612, 792, content,
      {{"TrueType", "DejaVuSans"}, {"TrueType", "DejaVuSerif-Bold"}, {"Type1", "Helvetica"}, {"Type1", "Times-Roman"}});
}

// Outlives the pages' strings, which are gone when the exit handlers run.
char scratchFolder[] = "/tmp/pdffilter-fontbench-XXXXXX";

struct Pages {
  bool ready = false;
  std::string folder;
  std::string notEmbedded;
  std::string embedded;
};

const Pages& pages() {
  static const Pages made = [] {
    Pages p;
    if (mkdtemp(scratchFolder) == nullptr) return p;
    p.folder = scratchFolder;
    p.notEmbedded = p.folder + "/fonts.pdf";
    p.embedded = p.folder + "/embedded.pdf";
    std::ofstream(p.notEmbedded, std::ios::binary) << pageText();
    // gs writes the same page with every font it used embedded.
    p.ready = bench::runProgram({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-dEmbedAllFonts=true",
                                 "-sFONTPATH=/usr/share/fonts", "-o", p.embedded, p.notEmbedded});
    std::atexit([] { bench::shell("rm -rf '" + std::string(scratchFolder) + "'"); });
    return p;
  }();
  return made;
}

// The page's records, described by fltInfo and with their bitmap.
std::unique_ptr<host::LoadRequestRecords> described(const std::string& path) {
  auto records = std::make_unique<host::LoadRequestRecords>(std::u16string(path.begin(), path.end()));
  records->setResolution(150, 150);
  records->infoRequest().set<FilterFileInfo::requestedBits>(24);
  if (!records->openForInfo() || infoRequest(records->infoRequest().data()) != 1) return nullptr;
  records->loadRequest().set<FilterLoadParams::textAlphaBits>(1);
  records->loadRequest().set<FilterLoadParams::graphicsAlphaBits>(1);
  if (!records->allocateBitmap(1)) return nullptr;
  return records;
}

// Each load is of another copy of the page than the last, so that every
// load opens its document (a thread's kept interpreter would otherwise
// serve the same document again, its fonts long found).
void renderPage(benchmark::State& state, const std::string& path, bool searched) {
  if (!pages().ready) return state.SkipWithError("gs missing");
  const std::string copy = path + ".copy.pdf";
  if (!std::ifstream(copy)) {
    std::ifstream in(path, std::ios::binary);
    std::ofstream(copy, std::ios::binary) << in.rdbuf();
  }
  std::unique_ptr<host::LoadRequestRecords> records[2] = {described(path), described(copy)};
  if (!records[0] || !records[1]) return state.SkipWithError("fltInfo failed");
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous != nullptr ? previous : "";
  if (searched) ::setenv("TMPDIR", (pages().folder + "/no-such-folder").c_str(), 1);
  int turn = 0;
  for (auto _ : state) {
    const std::int32_t result = loadRequest(records[turn].get()->loadRequest().data());
    turn ^= 1;
    if (result != 1) {
      state.SkipWithError(("load failed: " + std::to_string(result)).c_str());
      break;
    }
  }
  if (previous != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

void fontsNotEmbeddedMapped(benchmark::State& state) { renderPage(state, pages().notEmbedded, false); }
void fontsNotEmbeddedSearched(benchmark::State& state) { renderPage(state, pages().notEmbedded, true); }
void fontsEmbedded(benchmark::State& state) { renderPage(state, pages().embedded, false); }

BENCHMARK(fontsNotEmbeddedMapped)->Name("BM_FontsNotEmbedded/map")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fontsNotEmbeddedSearched)
    ->Name("BM_FontsNotEmbedded/folder_searched")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(fontsEmbedded)->Name("BM_FontsEmbedded")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pdffilter
