#pragma once

// What the interp benchmarks share to run other programs: the shell for
// making inputs, and a program run with its output discarded and its peak
// memory taken.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace pdffilter::bench {

// The folder the benchmark program lies in.
inline std::string ownFolder() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = 0;
  const std::string path = self;
  return path.substr(0, path.rfind('/'));
}

// A shell command line, its own redirections kept, with nothing read from
// the terminal or written to it; false when it fails.
inline bool shell(const std::string& command) {
  const int status = std::system(("(" + command + ") </dev/null >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a program with its output discarded; false when it fails.  The
// largest resident size the child reached, in KiB, goes to peakKiB (if
// given) when larger than what it holds.
inline bool runProgram(const std::vector<std::string>& argv, long* peakKiB = nullptr) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return false;
  if (peakKiB != nullptr && usage.ru_maxrss > *peakKiB) *peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace pdffilter::bench
