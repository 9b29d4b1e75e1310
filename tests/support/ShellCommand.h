#pragma once

// Running the independent tools the tests compare against.
#include <string>
#include <vector>

namespace pdffilter::test {

struct CommandOutput {
  int status = -1;  // the exit status, -1 when the command did not exit
  std::string text;
};

// Runs a shell command with no input; its standard and error output
// together in text.
CommandOutput runShell(const std::string& command);

// How a program is run in a child process of its own.
struct ChildSettings {
  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored so that a write past it
  // fails with EFBIG as a full disk would (unless the program is left to
  // ignore it itself); -1: no limit.
  long long fileSizeLimit = -1;
  // With the limit, SIGXFSZ left at its default: for a program that must
  // ignore it itself.
  bool fileSizeSignalAsIs = false;
  // The child's temporary folder (TMPDIR); empty: the test's own.
  std::string tempFolder;
  // The kit's slow disk: a wait before every host file write.
  int writeDelayMicroseconds = 0;
};

// Starts argv[0] (a path) with its arguments; its output is discarded.
// Returns its process id, or -1.
int startChild(const std::vector<std::string>& argv, const ChildSettings& settings);
// Waits for a started child: its exit status, or -1 when a signal ended it.
int waitChild(int pid);
// How a started child ended: its exit status, or the signal that ended it.
struct ChildEnd {
  int status = -1;  // -1 when a signal ended it
  int signal = 0;
};
ChildEnd waitChildEnd(int pid);
// Runs a program to its end with its standard and error output in text.
CommandOutput runChild(const std::vector<std::string>& argv, const ChildSettings& settings);

}  // namespace pdffilter::test
