#include "host/cli/StopSignals.h"

#include <csignal>
#include <initializer_list>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace pdffilter::cli {

namespace {

volatile std::sig_atomic_t caught = 0;

#ifdef _WIN32
// The exit code of a program that a console's Ctrl-C ended.
constexpr int kStoppedExit = static_cast<int>(0xC000013A);
// Set once the program has finished its work; a console that closes waits
// for it (the system ends the process when the handler returns).
HANDLE finished = nullptr;

BOOL WINAPI noteConsoleStop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: caught = SIGINT; return TRUE;
    case CTRL_BREAK_EVENT: caught = SIGBREAK; return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      caught = SIGTERM;
      if (finished != nullptr) WaitForSingleObject(finished, 4000);
      return TRUE;
    default: return FALSE;
  }
}
#else
extern "C" void noteStopSignal(int signal) { caught = signal; }
#endif

}  // namespace

void catchStopSignals(bool againAtOnce) {
#ifdef _WIN32
  // A second Ctrl-C is caught as well: the console ends the program at its
  // close, and the supervisor's kill ends a worker.
  (void)againAtOnce;
  if (finished == nullptr) finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(noteConsoleStop, TRUE);
#else
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = noteStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | (againAtOnce ? SA_RESETHAND : 0);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the program was started with ignored stays ignored, as a
    // shell's background job expects of SIGINT.
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
#endif
}

int stopSignal() { return caught; }

int finishCommand(int status) {
#ifdef _WIN32
  if (finished != nullptr) SetEvent(finished);
  if (caught != 0) return kStoppedExit;
#else
  if (const int signal = caught; signal != 0) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    ::raise(signal);
  }
#endif
  return status;
}

}  // namespace pdffilter::cli
