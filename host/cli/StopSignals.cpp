#include "host/cli/StopSignals.h"

#include <csignal>
#include <initializer_list>

#ifndef _WIN32
#include <signal.h>
#endif

namespace pdffilter::cli {

namespace {

volatile std::sig_atomic_t caught = 0;

#ifndef _WIN32
extern "C" void noteStopSignal(int signal) { caught = signal; }
#endif

}  // namespace

void catchStopSignals(bool againAtOnce) {
#ifdef _WIN32
  (void)againAtOnce;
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
#ifndef _WIN32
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
