#include "host/cli/SupervisedRun.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/InputSpooling.h"
#include "host/cli/StopSignals.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

namespace pdffilter::cli {

void WorkReports::page(int page) { send("page " + std::to_string(page)); }
void WorkReports::writing(const std::string& path) { send("writing " + path); }
void WorkReports::written() { send("written"); }
void WorkReports::replaced(const std::string& path) {
  if (!send("replaced " + path)) std::remove(path.c_str());
}

namespace {

// The reports read so far: the last page, and the file being written.
struct Reported {
  std::string pending;  // an unfinished line
  int page = 0;
  std::string writing;

  void take(const char* data, std::size_t size) {
    pending.append(data, size);
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.rfind("page ", 0) == 0) page = std::atoi(line.c_str() + 5);
      if (line.rfind("writing ", 0) == 0) writing = line.substr(8);
      if (line == "written") writing.clear();
      // An image swapped out for its new one is removed here, beside the
      // worker's next page.
      if (line.rfind("replaced ", 0) == 0) {
        const std::string path = line.substr(9);
        std::remove(path.c_str());
        if (path == writing) writing.clear();
      }
    }
  }
};

}  // namespace

#ifdef _WIN32

namespace {

// Set in the worker's environment: the handle of its end of the pipe.
constexpr char kWorkerVariable[] = "PDFFILTER_WORKER_REPORTS";
// The exit code of a program that a console's Ctrl-C ended.
constexpr DWORD kStoppedExit = 0xC000013A;

double now() { return static_cast<double>(GetTickCount64()) / 1000.0; }

// The supervisor's end of the pipe is read by a thread of its own, as a
// pipe cannot be waited on together with the worker's end.
struct ReportReader {
  HANDLE pipe = nullptr;
  SRWLOCK lock = SRWLOCK_INIT;
  Reported reported;
};

DWORD WINAPI readReports(void* context) {
  auto* reader = static_cast<ReportReader*>(context);
  char block[512];
  DWORD got = 0;
  while (ReadFile(reader->pipe, block, sizeof block, &got, nullptr) != 0 && got > 0) {
    AcquireSRWLockExclusive(&reader->lock);
    reader->reported.take(block, got);
    ReleaseSRWLockExclusive(&reader->lock);
  }
  return 0;
}

[[noreturn]] void runWorker(int reportHandle, const std::function<int(WorkReports&)>& work) {
  catchStopSignals(false);
  WorkReports reports(reportHandle);
  const int status = finishCommand(work(reports));
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

// A handle the worker inherits.
HANDLE inheritable(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return handle;
}

// The worker: this program again, with the same command line, told by its
// environment to run the work.  It is in a job that ends it with the
// supervisor, however the supervisor ends.
bool startWorker(HANDLE reportEnd, PROCESS_INFORMATION* process, HANDLE* job) {
  wchar_t program[32768];
  const DWORD length = GetModuleFileNameW(nullptr, program, 32768);
  if (length == 0 || length >= 32768) return false;
  std::wstring commandLine = GetCommandLineW();
  char handleText[32];
  std::snprintf(handleText, sizeof handleText, "%d", static_cast<int>(reinterpret_cast<std::intptr_t>(reportEnd)));
  SetEnvironmentVariableA(kWorkerVariable, handleText);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
  startup.hStdError = inheritable(STD_ERROR_HANDLE);
  const bool started = CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                      nullptr, &startup, process) != 0;
  SetEnvironmentVariableA(kWorkerVariable, nullptr);
  if (!started) return false;
  *job = CreateJobObjectW(nullptr, nullptr);
  if (*job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (SetInformationJobObject(*job, JobObjectExtendedLimitInformation, &limits, sizeof limits) == 0 ||
        AssignProcessToJobObject(*job, process->hProcess) == 0) {
      CloseHandle(*job);
      *job = nullptr;
    }
  }
  ResumeThread(process->hThread);
  return true;
}

}  // namespace

bool WorkReports::send(const std::string& line) {
  if (fd_ < 0) return false;
  const std::string text = line + "\n";
  // Longer lines than a pipe write keeps whole are not sent.
  if (text.size() > 512) return false;
  DWORD written = 0;
  return WriteFile(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd_)), text.data(),
                   static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
         written == text.size();
}

bool timeLimitsAvailable() { return true; }

RunEnd runSupervised(int timeoutSeconds, const std::function<int(WorkReports&)>& work) {
  RunEnd end;
  if (const char* handle = std::getenv(kWorkerVariable); handle != nullptr && handle[0] != 0) {
    runWorker(std::atoi(handle), work);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  ReportReader reader;
  HANDLE reportEnd = nullptr;
  PROCESS_INFORMATION process{};
  HANDLE job = nullptr;
  if (CreatePipe(&reader.pipe, &reportEnd, &inherited, 0) == 0) {
    WorkReports none(-1);
    end.status = work(none);
    return end;
  }
  SetHandleInformation(reader.pipe, HANDLE_FLAG_INHERIT, 0);
  const bool started = startWorker(reportEnd, &process, &job);
  CloseHandle(reportEnd);
  if (!started) {
    CloseHandle(reader.pipe);
    WorkReports none(-1);
    end.status = work(none);
    return end;
  }
  HANDLE readerThread = CreateThread(nullptr, 0, readReports, &reader, 0, nullptr);

  const double startedAt = now();
  double killAt = timeoutSeconds > 0 ? startedAt + timeoutSeconds : 0;
  bool passedOn = false;
  bool timedOut = false;
  bool killed = false;
  for (;;) {
    // A console's stop reaches the worker by itself: it shares the console.
    if (stopSignal() != 0 && !passedOn) {
      passedOn = true;
      const double graceEnd = now() + kGraceSeconds;
      if (killAt == 0 || graceEnd < killAt) killAt = graceEnd;
    }
    DWORD wait = 100;
    if (killAt != 0) {
      const double left = killAt - now();
      if (left <= 0) {
        timedOut = !passedOn;
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        killed = true;
        break;
      }
      if (left * 1000 < wait) wait = static_cast<DWORD>(left * 1000) + 1;
    }
    if (WaitForSingleObject(process.hProcess, wait) == WAIT_OBJECT_0) break;
  }
  // The pipe ends with the worker.
  if (readerThread != nullptr) {
    WaitForSingleObject(readerThread, INFINITE);
    CloseHandle(readerThread);
  }
  CloseHandle(reader.pipe);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (job != nullptr) CloseHandle(job);

  end.page = reader.reported.page;
  if (killed) {
    end.kind = timedOut ? RunEnd::Kind::TimedOut : RunEnd::Kind::Stopped;
    end.signal = stopSignal();
  } else if (code == kStoppedExit && passedOn) {
    end.kind = RunEnd::Kind::Stopped;
    end.signal = stopSignal();
  } else if (code >= 0xC0000000u) {
    // An exception ended it.
    end.kind = RunEnd::Kind::Died;
  } else {
    end.status = static_cast<int>(code);
  }
  if (end.kind != RunEnd::Kind::Finished) {
    // What the worker could not remove itself.
    if (!reader.reported.writing.empty()) std::remove(reader.reported.writing.c_str());
    removeAbandonedCopies();
  }
  return end;
}

#else

bool WorkReports::send(const std::string& line) {
  if (fd_ < 0) return false;
  const std::string text = line + "\n";
  // Longer lines than a pipe keeps whole are not sent: the supervisor
  // would take their parts for reports.
  if (text.size() > PIPE_BUF) return false;
  ssize_t sent = 0;
  while ((sent = ::write(fd_, text.data(), text.size())) < 0 && errno == EINTR) {
  }
  return sent == static_cast<ssize_t>(text.size());
}

bool timeLimitsAvailable() { return true; }

namespace {

double now() {
  timespec at{};
  ::clock_gettime(CLOCK_MONOTONIC, &at);
  return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
}

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
  return set;
}

[[noreturn]] void runWorker(int reportFd, pid_t supervisor, const sigset_t& mask,
                            const std::function<int(WorkReports&)>& work) {
#ifdef __linux__
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  // The supervisor died before the line above took effect.
  if (::getppid() != supervisor) ::_exit(1);
  catchStopSignals(false);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  WorkReports reports(reportFd);
  const int status = finishCommand(work(reports));
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

}  // namespace

RunEnd runSupervised(int timeoutSeconds, const std::function<int(WorkReports&)>& work) {
  RunEnd end;
  std::fflush(stdout);
  std::fflush(stderr);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    WorkReports none(-1);
    end.status = work(none);
    return end;
  }
  // Blocked but in ppoll: a stop signal is then seen at once, never lost
  // between a look at it and the wait.
  const sigset_t stops = stopSignalSet();
  sigset_t unblocked;
  ::sigprocmask(SIG_BLOCK, &stops, &unblocked);
  const pid_t supervisor = ::getpid();
  const pid_t worker = ::fork();
  if (worker == 0) {
    ::close(ends[0]);
    runWorker(ends[1], supervisor, unblocked, work);
  }
  ::close(ends[1]);
  if (worker < 0) {
    ::close(ends[0]);
    ::sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    WorkReports none(-1);
    end.status = work(none);
    return end;
  }

  Reported reported;
  const double started = now();
  double killAt = timeoutSeconds > 0 ? started + timeoutSeconds : 0;
  bool passedOn = false;
  bool timedOut = false;
  bool killed = false;
  for (bool open = true; open;) {
    if (const int signal = stopSignal(); signal != 0 && !passedOn) {
      ::kill(worker, signal);
      passedOn = true;
      const double graceEnd = now() + kGraceSeconds;
      if (killAt == 0 || graceEnd < killAt) killAt = graceEnd;
    }
    timespec wait{};
    timespec* limit = nullptr;
    if (killAt != 0) {
      const double left = killAt - now();
      if (left <= 0) {
        timedOut = !passedOn;
        ::kill(worker, SIGKILL);
        killed = true;
        break;
      }
      wait.tv_sec = static_cast<time_t>(left);
      wait.tv_nsec = static_cast<long>((left - static_cast<double>(wait.tv_sec)) * 1e9);
      limit = &wait;
    }
    pollfd from{ends[0], POLLIN, 0};
    const int ready = ::ppoll(&from, 1, limit, &unblocked);
    if (ready < 0 && errno != EINTR) {
      // Nothing to wait with: the worker is not left running unwatched.
      ::kill(worker, SIGKILL);
      killed = true;
      break;
    }
    if (ready <= 0) continue;  // a signal or the time: seen above
    char block[512];
    const ssize_t got = ::read(ends[0], block, sizeof block);
    if (got > 0) {
      reported.take(block, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      open = false;  // the worker has ended
    }
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(worker, &status, 0) < 0 && errno == EINTR) {
  }
  ::sigprocmask(SIG_SETMASK, &unblocked, nullptr);

  end.page = reported.page;
  if (WIFEXITED(status)) {
    end.kind = RunEnd::Kind::Finished;
    end.status = WEXITSTATUS(status);
  } else {
    end.kind = timedOut ? RunEnd::Kind::TimedOut : passedOn ? RunEnd::Kind::Stopped : RunEnd::Kind::Died;
    end.signal = killed && passedOn ? stopSignal() : WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // What the worker could not remove itself.
    if (!reported.writing.empty()) ::unlink(reported.writing.c_str());
    removeAbandonedCopies();
  }
  return end;
}

#endif

}  // namespace pdffilter::cli
