// What putting a finished image in the place of an old one costs the
// program that waits for it: a 150 dpi letter page as PPM (5.6 MB) written
// beside an image of its name and then
//   way 0: renamed over it (ext4 writes the new data out first),
//   way 1: swapped in, the old one removed at once (the render command
//          has its supervisor remove it while the next page renders),
//   way 2: the old image cut to nothing and written again in its place (no
//          old image is left to a run killed in the middle).
// Twenty names in turn, each holding an image written in an earlier turn
// and on the disk by now (the time of a sync after every twenty is not
// counted); in the folder of PDFFILTER_BENCH_DISK, else the current one.  An
// iteration is one image: writing it and putting it in place.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace {

constexpr std::size_t kImageBytes = 1275 * 3 * 1650;
constexpr int kNames = 20;

std::u16string widen(const std::string& text) { return {text.begin(), text.end()}; }

bool writeImage(const std::string& path, int flags, const std::vector<char>& block) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | flags, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < kImageBytes; done += block.size()) {
    const std::size_t n = std::min(block.size(), kImageBytes - done);
    ok = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

void BM_ReplaceImage(benchmark::State& state) {
  const int way = static_cast<int>(state.range(0));
  const char* disk = std::getenv("PDFFILTER_BENCH_DISK");
  const std::string folder = std::string(disk != nullptr ? disk : ".") + "/replace-bench-" + std::to_string(::getpid());
  if (::mkdir(folder.c_str(), 0700) != 0) return state.SkipWithError("cannot make the folder");
  std::vector<char> block(1 << 20, static_cast<char>(0xFF));
  auto name = [&](int i) { return folder + "/page" + std::to_string(i) + ".ppm"; };
  for (int i = 0; i < kNames; ++i) {
    if (!writeImage(name(i), O_TRUNC, block)) return state.SkipWithError("cannot write");
  }
  ::sync();
  const std::string staged = folder + "/.staged.ppm";
  int turn = 0;
  for (auto _ : state) {
    if (turn % kNames == 0 && turn > 0) {
      // Every old image on the disk, as one of an earlier run is.
      state.PauseTiming();
      ::sync();
      state.ResumeTiming();
    }
    const std::string target = name(turn++ % kNames);
    if (way == 2) {
      if (!writeImage(target, O_TRUNC, block)) return state.SkipWithError("cannot write");
      continue;
    }
    const std::string beside = staged + std::to_string(turn);
    if (!writeImage(beside, O_EXCL, block)) return state.SkipWithError("cannot write");
    if (way == 0) {
      if (!pdffilter::platform::replaceFile(widen(beside).c_str(), widen(target).c_str())) {
        return state.SkipWithError("cannot rename");
      }
      continue;
    }
    bool left = false;
    if (!pdffilter::platform::replaceFileLeavingOld(widen(beside).c_str(), widen(target).c_str(), &left) || !left) {
      return state.SkipWithError("cannot swap");
    }
    ::unlink(beside.c_str());
  }
  for (int i = 0; i < kNames; ++i) ::unlink(name(i).c_str());
  ::rmdir(folder.c_str());
  const char* ways[] = {"rename over", "swap, remove", "truncate, rewrite"};
  state.SetLabel(ways[way]);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kImageBytes));
}

BENCHMARK(BM_ReplaceImage)->ArgName("way")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
