#include "host/cli/SupervisedRun.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/InputSpooling.h"
#include "host/cli/StopSignals.h"

#ifndef _WIN32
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

#ifdef _WIN32

bool WorkReports::send(const std::string&) { return false; }

bool timeLimitsAvailable() { return false; }

RunEnd runSupervised(int, const std::function<int(WorkReports&)>& work) {
  WorkReports reports(-1);
  RunEnd end;
  end.status = work(reports);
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

// The reports read so far: the last page, and the file being written.
// Replaced files are removed as they are reported.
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
      if (line.rfind("replaced ", 0) == 0) {
        const std::string path = line.substr(9);
        ::unlink(path.c_str());
        if (path == writing) writing.clear();
      }
    }
  }
};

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
