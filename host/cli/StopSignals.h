#pragma once

// The signals that ask the command line to stop (SIGINT, SIGTERM, SIGHUP):
// they are caught so that a module call under way finishes and removes its
// temporary copies, and the program then ends by the same signal.
//
// The handler only stores the signal's number in a volatile sig_atomic_t,
// which is all an asynchronous handler may safely do; the handler is
// installed with SA_RESETHAND, so a second signal of the kind ends the
// program at once (but see catchStopSignals), and with SA_RESTART, so that the module's reads and
// writes are not cut short.  Everything else happens on the normal path:
// the commands look at stopSignal() between module calls, and main ends
// through finishCommand.  On Windows the console's Ctrl-C, Ctrl-Break and
// close are caught by a console control handler in the same way (as
// SIGINT, SIGBREAK and SIGTERM), and the program then ends with the exit
// code of a program that Ctrl-C ended (0xC000013A); at a console's close
// the handler holds the program up to four seconds for its call to finish.
namespace pdffilter::cli {

// Installs the handlers, and ignores SIGXFSZ so that a file size limit is
// a failed write that the module and the kit report, not an end without a
// word.  A process whose end another one enforces (a rendering's worker,
// which may get a terminal's SIGINT twice: from the terminal and passed
// on) keeps catching them: againAtOnce false.
void catchStopSignals(bool againAtOnce = true);

// The number of the first stop signal caught, or 0.
int stopSignal();

// The status to exit with: when a stop signal was caught, the program
// ends by it, with its default action, so that the caller sees the
// signal; otherwise status.
int finishCommand(int status);

}  // namespace pdffilter::cli
