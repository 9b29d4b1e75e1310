// fltInfo's work on PDF files of 10, 1,000 and 10,000 pages, beside
// `qpdf --show-npages` on the same files in the same run, and the reader's
// page query alone (the 64-bit build has only that: fltInfo's records
// are 32-bit).  The files are
// made at start: a flat page tree written here, then rewritten by qpdf with
// its own layout (one page object and one content stream per page), once
// with a classic table and once with object streams and a cross-reference
// stream (the second argument, 0 or 1).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pdfread/PdfFileBuilder.h"
#include "pdfread/PdfPageQuery.h"
#if defined(PDFFILTER_BOUNDARY)
#include "boundary/Requests.h"
#include "host/kit/InfoRequestRecords.h"
#endif

extern char** environ;

namespace {

// Runs a program and waits for it; its exit status.
int runProgram(const char* const* argv) {
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) == 0) {
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

const std::string& documentOf(int pages, bool stored) {
  static std::map<std::pair<int, bool>, std::string> made;
  // The documents' folder, removed with them when the program ends.
  struct Folder {
    std::string path;
    Folder() {
      std::string pattern = std::filesystem::temp_directory_path().string() + "/pdffilter-bench-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) std::abort();
      path = pattern.c_str();
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder documents;
  const std::string& folder = documents.path;
  auto found = made.find({pages, stored});
  if (found != made.end()) return found->second;
  pdffilter::test::PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + i) + " 0 R ";
  b.object(2, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] /MediaBox [0 0 612 792] >>");
  b.object(3, "<< /Length 23 >> stream\n0 0 m 100 100 l S 1 w\nendstream");
  for (int i = 0; i < pages; ++i) {
    b.object(4 + i, "<< /Type /Page /Parent 2 0 R /Contents 3 0 R /Resources << /ProcSet [/PDF] >> >>");
  }
  b.section("/Size " + std::to_string(4 + pages) + " /Root 1 0 R");
  std::string source = folder + "/source-" + std::to_string(pages) + ".pdf";
  std::string path = folder + "/pages-" + std::to_string(pages) + (stored ? "-stored" : "") + ".pdf";
  if (std::FILE* f = std::fopen(source.c_str(), "wb")) {
    std::fwrite(b.bytes().data(), 1, b.bytes().size(), f);
    std::fclose(f);
  }
  // Every page gets its own content stream, as real documents have.
  const char* argv[] = {"qpdf",         stored ? "--object-streams=generate" : "--object-streams=disable",
                        "--empty",      "--pages",
                        source.c_str(), "1-z",
                        "--",           path.c_str(),
                        nullptr};
  runProgram(argv);
  return made[{pages, stored}] = path;
}

#if defined(PDFFILTER_BOUNDARY)
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

void BM_fltInfo(benchmark::State& state) {
  int pages = static_cast<int>(state.range(0));
  const std::string& path = documentOf(pages, state.range(1) != 0);
  std::u16string name = wide(path);
  for (auto _ : state) {
    pdffilter::host::InfoRequestRecords records(name);
    records.setPage(pages);
    if (!records.open() || pdffilter::infoRequest(records.request().data()) != 1) {
      state.SkipWithError("fltInfo failed");
      break;
    }
    benchmark::DoNotOptimize(records.info().data());
  }
  state.counters["pages"] = pages;
  state.counters["file_kB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024;
}

BENCHMARK(BM_fltInfo)->ArgsProduct({{10, 1000, 10000}, {0, 1}})->Unit(benchmark::kMicrosecond);
#endif

void BM_queryPdfPage(benchmark::State& state) {
  int pages = static_cast<int>(state.range(0));
  const std::string& path = documentOf(pages, state.range(1) != 0);
  for (auto _ : state) {
    pdffilter::PdfPageInfo info{};
    if (pdffilter::queryPdfPage(path.c_str(), &info, 150, 150, pages, nullptr, true) != 1) {
      state.SkipWithError("query failed");
      break;
    }
    benchmark::DoNotOptimize(info);
  }
  state.counters["pages"] = pages;
}

void BM_qpdfShowNpages(benchmark::State& state) {
  int pages = static_cast<int>(state.range(0));
  const std::string& path = documentOf(pages, state.range(1) != 0);
  const char* argv[] = {"qpdf", "--show-npages", path.c_str(), nullptr};
  for (auto _ : state) {
    if (runProgram(argv) != 0) {
      state.SkipWithError("qpdf failed");
      break;
    }
  }
  state.counters["pages"] = pages;
}

// The commands side by side: `pdffilter info --page N` (the host kit's
// command beside this program, a process each time) and `mutool pages FILE N`.
void runCommand(benchmark::State& state, const std::vector<std::string>& words) {
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  for (auto _ : state) {
    if (runProgram(argv.data()) != 0) {
      state.SkipWithError((words[0] + " failed").c_str());
      break;
    }
  }
  state.counters["pages"] = static_cast<double>(state.range(0));
}

#if defined(PDFFILTER_BOUNDARY)
void BM_pdffilterInfoCommand(benchmark::State& state) {
  int pages = static_cast<int>(state.range(0));
  const std::string command =
      (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "pdffilter").string();
  runCommand(state, {command, "info", documentOf(pages, state.range(1) != 0), "--page", std::to_string(pages)});
}
BENCHMARK(BM_pdffilterInfoCommand)->ArgsProduct({{10, 1000, 10000}, {0, 1}})->Unit(benchmark::kMicrosecond);
#endif

void BM_mutoolPages(benchmark::State& state) {
  int pages = static_cast<int>(state.range(0));
  runCommand(state, {"mutool", "pages", documentOf(pages, state.range(1) != 0), std::to_string(pages)});
}

BENCHMARK(BM_queryPdfPage)->ArgsProduct({{10, 1000, 10000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_qpdfShowNpages)->ArgsProduct({{10, 1000, 10000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_mutoolPages)->ArgsProduct({{10, 1000, 10000}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
