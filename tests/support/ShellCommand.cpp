/*
 * Runs other programs for the tests and collects their output and how they ended. runShell goes
 * through the shell, while startChild and runChild share startWith, which prepares arguments and
 * environment, forks, and leaves the child to execChild. A pid from startChild must be passed to
 * waitChild or waitChildEnd once to collect the child; runChild does its own waiting.
 */
#include "support/ShellCommand.h"

#if defined(_WIN32)
// Windows programs (the Windows test build runs under Wine) cannot start the
// Linux tools: nothing runs, and every result says so.
namespace pdffilter::test {
CommandOutput runShell(const std::string&) { return {}; }
int startChild(const std::vector<std::string>&, const ChildSettings&) { return -1; }
int waitChild(int) { return -1; }
ChildEnd waitChildEnd(int) { return {}; }
CommandOutput runChild(const std::vector<std::string>&, const ChildSettings&) { return {}; }
}  // namespace pdffilter::test
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pdffilter::test {

CommandOutput runShell(const std::string& command) {
  CommandOutput out;
  // The redirections are appended as text, so in a command such as "a; b" they apply to b alone.
  std::FILE* pipe = popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  // The pipe is read to its end before pclose, so a command with much output is not cut off or
  // left blocked on a full pipe.
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.text.append(buffer.data(), n);
  int status = pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

namespace {

// In the child, before exec: only calls that are safe after fork.
[[noreturn]] void execChild(char* const* args, const ChildSettings& settings, int output) {
  if (settings.fileSizeLimit >= 0) {
    // An ignored signal stays ignored across exec.
    ::signal(SIGXFSZ, settings.fileSizeSignalAsIs ? SIG_DFL : SIG_IGN);
    // The soft and hard limits are equal, so an unprivileged program cannot raise its own limit
    // again.
    const rlimit limit{static_cast<rlim_t>(settings.fileSizeLimit), static_cast<rlim_t>(settings.fileSizeLimit)};
    // Exit status 126 tells a limit that could not be set from 127, a program that could not be
    // started.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  const int input = ::open("/dev/null", O_RDONLY);
  // dup2 copies do not inherit close-on-exec, so these three descriptors survive the exec even
  // when output is a pipe end that does not.
  if (input >= 0) ::dup2(input, 0);
  ::dup2(output, 1);
  ::dup2(output, 2);
  ::execv(args[0], args);
  ::_exit(127);
}

int startWith(const std::vector<std::string>& argv, const ChildSettings& settings, int output) {
  // The pointers refer to argv's own strings, and the list is complete before the fork; execv
  // needs the closing null.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The environment is set in the parent for the moment of the fork: the
  // child may not allocate.
  const char* oldTemp = std::getenv("TMPDIR");
  // Setting TMPDIR may invalidate oldTemp, so the text is saved here and the pointer later serves
  // only to tell whether there was a value.
  const std::string savedTemp = oldTemp != nullptr ? oldTemp : "";
  if (!settings.tempFolder.empty()) ::setenv("TMPDIR", settings.tempFolder.c_str(), 1);
  if (settings.writeDelayMicroseconds > 0) {
    ::setenv("PDFFILTER_KIT_WRITE_DELAY_US", std::to_string(settings.writeDelayMicroseconds).c_str(), 1);
  }
  // The child gets its copy of the environment here, so the parent can restore its own at once,
  // even when the fork failed.
  const pid_t pid = ::fork();
  if (pid == 0) execChild(args.data(), settings, output);
  if (!settings.tempFolder.empty()) {
    if (oldTemp != nullptr) {
      ::setenv("TMPDIR", savedTemp.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ::unsetenv("PDFFILTER_KIT_WRITE_DELAY_US");
  return pid;
}

}  // namespace

int startChild(const std::vector<std::string>& argv, const ChildSettings& settings) {
  const int output = ::open("/dev/null", O_WRONLY);
  const int pid = startWith(argv, settings, output);
  if (output >= 0) ::close(output);
  return pid;
}

int waitChild(int pid) { return waitChildEnd(pid).status; }

ChildEnd waitChildEnd(int pid) {
  int status = 0;
  // A wait interrupted by a signal is repeated. Any other failure returns status -1 with signal 0,
  // whereas a killed child has status -1 and its signal's number.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  ChildEnd end;
  if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

CommandOutput runChild(const std::vector<std::string>& argv, const ChildSettings& settings) {
  CommandOutput out;
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return out;
  // The parent's write end is closed right after this, since read reports the end only when no
  // process holds that end open.
  const int pid = startWith(argv, settings, pipeEnds[1]);
  ::close(pipeEnds[1]);
  if (pid < 0) {
    ::close(pipeEnds[0]);
    return out;
  }
  std::array<char, 4096> buffer;
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer.data(), buffer.size())) != 0;) {
    if (n > 0) out.text.append(buffer.data(), static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(pipeEnds[0]);
  // The wait comes after the reading: a child with more output than the pipe holds would otherwise
  // block while the parent waited for it.
  out.status = waitChild(pid);
  return out;
}

}  // namespace pdffilter::test
#endif
