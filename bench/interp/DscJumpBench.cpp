// One page of a long PostScript document: the pdffilter render command,
// which cuts the page out of a document with trustworthy comments, against
// the gs command rendering the same page (-dFirstPage/-dLastPage), and the
// load request in this process with the page jump on and off.  The document
// is bash's manual page set by groff (87 pages), or where there is no groff
// or no manual page a document of this program's own with as many pages.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchPrograms.h"
#include "base/HostRecords.h"
#include "boundary/Requests.h"
#include "host/kit/LoadRequestRecords.h"
#include "interp/PostScriptPageCut.h"

namespace pdffilter {
namespace {

constexpr int kDpi = 150;

// 87 letter pages of text, each in its own save and restore, as the
// producers write them.
bool writeOwnDocument(const std::string& path) {
  std::ofstream out(path);
  out << "%!PS-Adobe-3.0\n%%Pages: 87\n%%PageOrder: Ascend\n%%EndComments\n%%BeginProlog\n"
         "/BP { /pagesave save def } def /EP { pagesave restore showpage } def\n%%EndProlog\n"
         "%%BeginSetup\n/Times-Roman findfont 10 scalefont setfont\n%%EndSetup\n";
  for (int page = 1; page <= 87; ++page) {
    out << "%%Page: " << page << ' ' << page << "\nBP\n";
    for (int line = 0; line < 60; ++line) {
      out << "72 " << 740 - line * 11 << " moveto (Line " << line << " of page " << page
          << ": the quick brown fox jumps over the lazy dog, again and again.) show\n";
    }
    out << "EP\n";
  }
  out << "%%Trailer\n%%EOF\n";
  return static_cast<bool>(out);
}

struct LongDocument {
  LongDocument() = default;
  LongDocument(const LongDocument&) = delete;
  LongDocument& operator=(const LongDocument&) = delete;
  ~LongDocument() {
    if (!folder.empty()) bench::shell("rm -rf '" + folder + "'");
  }
  bool ready = false;
  std::string folder, path, source;
};

const LongDocument& longDocument() {
  static LongDocument document;
  static bool made = false;
  if (made) return document;
  made = true;
  LongDocument& d = document;
  {
    char pattern[] = "/tmp/pdffilter-dscjump-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return document;
    d.folder = pattern;
    d.path = d.folder + "/long.ps";
    if (bench::shell("zcat /usr/share/man/man1/bash.1.gz | groff -Tps -man > '" + d.path + "'")) {
      d.source = "bash.1 by groff";
    } else if (writeOwnDocument(d.path)) {
      d.source = "own 87 pages";
    } else {
      return document;
    }
    d.ready = bench::shell("gs --version >/dev/null");
  }
  return document;
}

void timeCommand(benchmark::State& state, const std::vector<std::string>& argv) {
  for (auto _ : state) {
    if (!bench::runProgram(argv)) return state.SkipWithError((argv[0] + " failed").c_str());
  }
  state.SetLabel(longDocument().source + " p" + std::to_string(state.range(0)));
}

// pdffilter render FILE --page N --bits 24 --dpi 150 -o OUT.ppm.
void dscJumpCli(benchmark::State& state) {
  const LongDocument& d = longDocument();
  if (!d.ready) return state.SkipWithError("no document or no gs");
  timeCommand(state,
              {bench::ownFolder() + "/../bin/pdffilter", "render", d.path, "--page", std::to_string(state.range(0)),
               "--bits", "24", "--dpi", std::to_string(kDpi), "-o", d.folder + "/cli.ppm"});
}

// gs -sDEVICE=ppmraw -r150 -dFirstPage=N -dLastPage=N -o OUT.ppm FILE.
void dscJumpGs(benchmark::State& state) {
  const LongDocument& d = longDocument();
  if (!d.ready) return state.SkipWithError("no document or no gs");
  const std::string page = std::to_string(state.range(0));
  timeCommand(state, {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r" + std::to_string(kDpi),
                      "-dFirstPage=" + page, "-dLastPage=" + page, "-o", d.folder + "/gs.ppm", d.path});
}

// fltInfo once, then fltLoad of the page in this process; range(1) turns
// the jump off, for the whole-file run of the same page.
void dscJumpLoad(benchmark::State& state) {
  const LongDocument& d = longDocument();
  if (!d.ready) return state.SkipWithError("no document or no gs");
  std::u16string name;
  for (char ch : d.path) name += static_cast<char16_t>(static_cast<unsigned char>(ch));
  host::LoadRequestRecords records(name);
  records.setPage(static_cast<std::int32_t>(state.range(0)));
  records.setResolution(kDpi, kDpi);
  records.infoRequest().set<FilterFileInfo::requestedBits>(24);
  if (!records.openForInfo() || infoRequest(records.infoRequest().data()) != 1) {
    return state.SkipWithError("fltInfo failed");
  }
  records.loadRequest().set<FilterLoadParams::textAlphaBits>(1);
  records.loadRequest().set<FilterLoadParams::graphicsAlphaBits>(1);
  if (!records.allocateBitmap(1)) return state.SkipWithError("no bitmap");
  const bool jump = state.range(1) == 0;
  setPostScriptPageJump(jump);
  const std::uint32_t before = postScriptPageJumps();
  for (auto _ : state) {
    std::int32_t result = loadRequest(records.loadRequest().data());
    if (result != 1) {
      setPostScriptPageJump(true);
      return state.SkipWithError(("load failed: " + std::to_string(result)).c_str());
    }
  }
  setPostScriptPageJump(true);
  state.counters["jumped"] =
      static_cast<double>(postScriptPageJumps() - before) / static_cast<double>(state.iterations());
  state.SetLabel(d.source + " p" + std::to_string(state.range(0)) + (jump ? " jump" : " whole file"));
}

void pages(benchmark::internal::Benchmark* b) {
  b->ArgName("page");
  for (int page : {1, 44, 87}) b->Arg(page);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void pagesBothWays(benchmark::internal::Benchmark* b) {
  b->ArgNames({"page", "whole"});
  for (int page : {1, 44, 87}) {
    b->Args({page, 0});
    b->Args({page, 1});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(dscJumpCli)->Apply(pages);
BENCHMARK(dscJumpGs)->Apply(pages);
BENCHMARK(dscJumpLoad)->Apply(pagesBothWays);

}  // namespace
}  // namespace pdffilter
