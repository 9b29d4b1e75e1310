// The command line's inputs: `info` and `render` of a 1 GiB PDF file named
// without a folder ("big.pdf") and with one ("./big.pdf"), run as a user
// runs them.  A name without a folder used to reach the module as a
// host-managed file, which the kernel read whole into memory and the
// module copied to the temporary folder; both names now read the file in
// place.  Reported: the time of a run and the program's peak resident
// memory (the largest of its processes, from wait4).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr long long kPadding = 1LL << 30;

// A one-page PDF file with a stream of a gigabyte of zeros (a hole where
// the system allows), which nothing refers to.
std::string makeBigFile(const std::string& folder) {
  const std::string path = folder + "/big.pdf";
  std::string head = "%PDF-1.4\n";
  std::vector<long long> offsets;
  const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"};
  for (int i = 0; i < 3; ++i) {
    offsets.push_back(static_cast<long long>(head.size()));
    head += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  offsets.push_back(static_cast<long long>(head.size()));
  head += "4 0 obj\n<< /Length " + std::to_string(kPadding) + " >>\nstream\n";
  std::string tail = "\nendstream\nendobj\n";
  const long long xref = static_cast<long long>(head.size()) + kPadding + static_cast<long long>(tail.size());
  tail += "xref\n0 5\n0000000000 65535 f \n";
  for (long long offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", offset);
    tail += entry;
  }
  tail += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  bool ok = fd >= 0 && ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
            ::lseek(fd, static_cast<off_t>(head.size()) + kPadding, SEEK_SET) >= 0 &&
            ::write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
  if (fd >= 0) ::close(fd);
  return ok ? path : std::string();
}

struct Run {
  int status = -1;
  long peakKilobytes = 0;
};

// Runs the program in the folder with its output discarded.
Run runIn(const std::string& folder, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  Run run;
  int status = 0;
  rusage usage{};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKilobytes = usage.ru_maxrss;
  }
  // wait4 reports the larger of the program's own peak and its reaped
  // children's: a rendering's worker is among them.
  return run;
}

class BigFile {
 public:
  BigFile() {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp != nullptr && temp[0] != 0 ? temp : "/tmp") + "/pdffilter-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    if (!folder_.empty()) path_ = makeBigFile(folder_);
  }
  ~BigFile() {
    if (!path_.empty()) std::remove(path_.c_str());
    std::remove((folder_ + "/page.ppm").c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }
  const std::string& folder() const { return folder_; }
  bool made() const { return !path_.empty(); }

 private:
  std::string folder_;
  std::string path_;
};

void runCommand(benchmark::State& state, const std::vector<std::string>& arguments) {
  static BigFile file;
  if (!file.made()) {
    state.SkipWithError("no 1 GiB file could be made");
    return;
  }
  // Another build's program, to compare with: PDFFILTER_BENCH_PROGRAM.
  const char* other = std::getenv("PDFFILTER_BENCH_PROGRAM");
  std::vector<std::string> argv{other != nullptr ? other : PDFFILTER_BIN "/pdffilter"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  long peak = 0;
  for (auto _ : state) {
    const Run run = runIn(file.folder(), argv);
    if (run.status != 0) {
      state.SkipWithError("the command failed");
      return;
    }
    peak = std::max(peak, run.peakKilobytes);
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
}

void BM_InfoBareName(benchmark::State& state) { runCommand(state, {"info", "big.pdf"}); }
void BM_InfoPath(benchmark::State& state) { runCommand(state, {"info", "./big.pdf"}); }
void BM_RenderBareName(benchmark::State& state) {
  runCommand(state, {"render", "big.pdf", "--dpi", "10", "-o", "page.ppm"});
}
void BM_RenderPath(benchmark::State& state) {
  runCommand(state, {"render", "./big.pdf", "--dpi", "10", "-o", "page.ppm"});
}

BENCHMARK(BM_InfoBareName)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InfoPath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderBareName)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderPath)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
