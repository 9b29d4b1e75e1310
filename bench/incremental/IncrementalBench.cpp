// Appending one page to files of 10, 1,000 and 5,000 pages that the module
// made, through the save request as a host calls it and through the
// pdffilter command (a process each time), side by side with qpdf rewriting
// the same file with the same page added.  The module's cost
// should be flat in the file's size apart from the page list it reads and
// writes back; qpdf rewrites every object.  Deleting a page is measured the
// same way.  After each timed request the file is cut back to what it was.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "base/HostRecords.h"
#include "boundary/Requests.h"
#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/HostRecord.h"
#include "host/kit/SaveRequestRecords.h"

namespace pdffilter {
namespace {

std::u16string widen(const std::string& text) { return {text.begin(), text.end()}; }

const std::string& folder() {
  static const std::string path = [] {
    char pattern[] = "/tmp/pdffilter-incremental-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return path;
}

struct Bitmap {
  HostBitmap bitmap{};
  Bitmap() {
    if (!hostBitmapCreate(&bitmap, 32, 32, 8, 1)) std::abort();
    for (int i = 0; i < 32 * 32; ++i) bitmap.pixels[i] = static_cast<std::uint8_t>(i * 7);
  }
  ~Bitmap() { hostBitmapRelease(&bitmap); }
};

std::int32_t appendPage(const std::string& path, std::int32_t page) {
  static Bitmap image;
  host::SaveRequestRecords records(widen(path), &image.bitmap);
  records.setPage(page);
  return saveRequest(records.request().data());
}

// A file as it stood: its length and the writer block's 16 field bytes.
struct Snapshot {
  off_t length = 0;
  unsigned char fields[16] = {};
};

Snapshot snapshot(const std::string& path) {
  Snapshot s;
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0 || ::pread(fd, s.fields, 16, 23) != 16) std::abort();
  s.length = info.st_size;
  ::close(fd);
  return s;
}

void restore(const std::string& path, const Snapshot& s) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0 || ::pwrite(fd, s.fields, 16, 23) != 16 || ::ftruncate(fd, s.length) != 0) std::abort();
  ::close(fd);
}

// The file of `pages` pages, made once per run by appending to a new file.
const std::string& fileOf(int pages) {
  static std::map<int, std::string> made;
  auto found = made.find(pages);
  if (found != made.end()) return found->second;
  const std::string path = folder() + "/pages" + std::to_string(pages) + ".pdf";
  if (appendPage(path, 0) != 1) std::abort();
  for (int k = 1; k < pages; ++k) {
    if (appendPage(path, -1) != 1) std::abort();
  }
  return made[pages] = path;
}

void BM_ModuleAppend(benchmark::State& state) {
  const std::string& path = fileOf(static_cast<int>(state.range(0)));
  const Snapshot before = snapshot(path);
  for (auto _ : state) {
    if (appendPage(path, -1) != 1) state.SkipWithError("the append failed");
    state.PauseTiming();
    restore(path, before);
    state.ResumeTiming();
  }
}

void BM_ModuleDelete(benchmark::State& state) {
  const std::string& path = fileOf(static_cast<int>(state.range(0)));
  const Snapshot before = snapshot(path);
  const std::u16string name = widen(path);
  host::HostRecord record(host::kDeleteRequestSize);
  record.set<FilterDeleteParams::fileName>(name.c_str());
  record.set<FilterDeleteParams::pageNumber>(1);
  for (auto _ : state) {
    if (deletePageRequest(record.data()) != 1) state.SkipWithError("the deletion failed");
    state.PauseTiming();
    restore(path, before);
    state.ResumeTiming();
  }
}

// The command next to this program's build: bin/pdffilter beside bench/.
std::string commandPath() {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) std::abort();
  std::string path(self, static_cast<std::size_t>(length));
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/')) + "/bin/pdffilter";
}

void BM_CommandAppend(benchmark::State& state) {
  const std::string& path = fileOf(static_cast<int>(state.range(0)));
  const Snapshot before = snapshot(path);
  const std::string image = folder() + "/page.pgm";
  if (std::FILE* out = std::fopen(image.c_str(), "wb")) {
    std::fputs("P5 32 32 255\n", out);
    for (int i = 0; i < 32 * 32; ++i) std::fputc(i * 7 & 0xFF, out);
    std::fclose(out);
  }
  const std::string command = "'" + commandPath() + "' save '" + image + "' -o '" + path + "' --append";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("pdffilter save failed");
    state.PauseTiming();
    restore(path, before);
    state.ResumeTiming();
  }
}

// qpdf writing the file again with the module's one-page file added.
void BM_QpdfRewrite(benchmark::State& state) {
  const std::string& path = fileOf(static_cast<int>(state.range(0)));
  const std::string& page = fileOf(1);
  const std::string out = folder() + "/qpdf-out.pdf";
  const std::string command = "qpdf '" + path + "' --pages '" + path + "' '" + page + "' -- '" + out + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("qpdf failed");
  }
}

BENCHMARK(BM_ModuleAppend)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ModuleDelete)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CommandAppend)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QpdfRewrite)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pdffilter

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::system(("rm -rf '" + pdffilter::folder() + "'").c_str());
  return 0;
}
