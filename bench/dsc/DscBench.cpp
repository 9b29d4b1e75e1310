// The DSC parser's throughput on a whole generated document, and the cost
// of the info request on PostScript files of growing size (it reads only
// the start of the file, so the cost must not grow with it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dsc/DscDocument.h"
#include "dsc/DscFinish.h"
#include "dsc/DscScan.h"

#ifdef PDFFILTER_BOUNDARY
#include <unistd.h>

#include "base/HostRecords.h"
#include "boundary/Requests.h"
#include "host/kit/InfoRequestRecords.h"
#endif

namespace {

using namespace pdffilter;

// A DSC document of about size bytes: header, prolog, setup and pages of
// ordinary page descriptions with now and then a data block and a nested
// document.  It has no "%%EndComments", so the parser reads all of it.
std::string generatedDocument(std::size_t size) {
  std::string text =
      "%!PS-Adobe-3.0\n%%Title: generated\n%%Creator: bench\n%%BoundingBox: 0 0 612 792\n%%Pages: (atend)\n"
      "%%DocumentMedia: Letter 612 792 0 () ()\n\n%%BeginProlog\n%%BeginResource: procset bench 1 0\n"
      "/S { moveto show } bind def\n%%EndResource\n%%EndProlog\n%%BeginSetup\n%%PaperSize: Letter\n%%EndSetup\n";
  text.reserve(size + 4096);
  int page = 0;
  while (text.size() < size) {
    ++page;
    text += "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\n%%BeginPageSetup\n%%EndPageSetup\n";
    for (int line = 0; line < 40; ++line) {
      text += "(The quick brown fox jumps over the lazy dog, line " + std::to_string(line) + ") 72 " +
              std::to_string(720 - line * 16) + " S\n";
    }
    if (page % 10 == 0) text += "%%BeginData: 64 Hex Bytes\n" + std::string(63, 'A') + "\n%%EndData\n";
    if (page % 25 == 0) text += "%%BeginDocument: inner.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%Page: 1 1\n%%EndDocument\n";
    text += "showpage\n%%PageTrailer\n";
  }
  text += "%%Trailer\n%%Pages: " + std::to_string(page) + "\n%%EOF\n";
  return text;
}

void BM_DscScanWholeDocument(benchmark::State& state) {
  static const std::string document = generatedDocument(100u << 20);
  const std::size_t block = static_cast<std::size_t>(state.range(0));
  std::uint32_t pages = 0;
  for (auto _ : state) {
    DscDocument* parsed = DscNew(nullptr);
    for (std::size_t at = 0; at < document.size(); at += block) {
      std::size_t n = document.size() - at < block ? document.size() - at : block;
      DscScan(parsed, document.data() + at, static_cast<std::uint32_t>(n));
    }
    DscFinish(parsed);
    pages = parsed->pageCount;
    DscFree(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
  state.counters["pages"] = pages;
  state.counters["MB"] = static_cast<double>(document.size()) / (1 << 20);
}
BENCHMARK(BM_DscScanWholeDocument)->Arg(1024)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

#ifdef PDFFILTER_BOUNDARY

// A PostScript file of the given size in the temporary folder: a real
// document for 10 KB and 10 MB, a sparse file behind a real header for 1 GB.
// Deferred: the header leaves the page count to the trailer, which the info
// request then reads from the end of the file; otherwise the header gives it.
std::string postScriptFile(std::int64_t size, bool deferred) {
  const char* base = std::getenv("TMPDIR");
  std::string path = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/dsc-bench-" +
                     std::to_string(size) + (deferred ? "-atend" : "") + ".ps";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return {};
  auto headerGivesCount = [deferred](std::string text) {
    static constexpr char kDeferred[] = "%%Pages: (atend)";
    if (!deferred) text.replace(text.find(kDeferred), sizeof kDeferred - 1, "%%Pages: 1000   ");
    return text;
  };
  if (size <= (64 << 20)) {
    std::string text = headerGivesCount(generatedDocument(static_cast<std::size_t>(size)));
    std::fwrite(text.data(), 1, text.size(), file);
  } else {
    std::string head = headerGivesCount(generatedDocument(64 << 10));
    std::fwrite(head.data(), 1, head.size(), file);
    std::fflush(file);
    if (ftruncate(fileno(file), static_cast<off_t>(size)) != 0) {
      std::fclose(file);
      return {};
    }
  }
  std::fclose(file);
  return path;
}

void BM_InfoRequestPostScript(benchmark::State& state) {
  std::int64_t size = state.range(0);
  std::string path = postScriptFile(size, state.range(1) != 0);
  if (path.empty()) {
    state.SkipWithError("cannot make the file");
    return;
  }
  host::InfoRequestRecords records(std::u16string(path.begin(), path.end()));
  records.setResolution(150, 150);
  if (!records.open()) {
    state.SkipWithError("cannot open the file");
    return;
  }
  std::int32_t result = 0;
  for (auto _ : state) {
    result = infoRequest(records.request().data());
    benchmark::DoNotOptimize(result);
  }
  if (result != 1 || records.info().get<FileInfoRecord::format>() != FileInfoRecord::kFormatPostScript) {
    state.SkipWithError("the info request failed");
  }
  state.counters["fileMB"] = static_cast<double>(size) / (1 << 20);
  state.counters["pages"] = records.info().get<FileInfoRecord::pageCount>();
  std::remove(path.c_str());
}
// Second argument 1: the page count is deferred to the trailer.
BENCHMARK(BM_InfoRequestPostScript)
    ->Args({10 << 10, 0})
    ->Args({10 << 20, 0})
    ->Args({std::int64_t{1} << 30, 0})
    ->Args({10 << 10, 1})
    ->Args({10 << 20, 1})
    ->Args({std::int64_t{1} << 30, 1})
    ->Unit(benchmark::kMicrosecond);

#endif

}  // namespace

BENCHMARK_MAIN();
