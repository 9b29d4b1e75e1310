#pragma once

// A piece of work run in a process of its own, so that it can be ended when
// it takes too long or the program is asked to stop: the interpreter the
// module drives has no way to be interrupted, and a PostScript file may
// never end.
//
// The supervising process waits in ppoll(2) on a pipe from the worker with
// the stop signals unblocked only there.  A stop signal is passed on to the
// worker, whose module call then finishes (and removes its temporary copy)
// before the worker ends by that signal; a worker still running
// kGraceSeconds later, or when the time limit is reached, is killed
// (SIGKILL).  What a killed worker leaves is removed by the supervisor: the
// image it had announced it was writing, and its module's temporary copies,
// which name their process and are held only while it lives.  The worker
// is killed as well when the supervisor dies (PR_SET_PDEATHSIG); what it
// leaves then goes with the next copy made in the temporary folder.
//
// On Windows the worker is the program started again with the same command
// line, told by its environment to run the work and report on an inherited
// pipe, in a job that ends it with the supervisor.  A console's Ctrl-C,
// Ctrl-Break and close reach both processes; the supervisor waits for the
// worker kGraceSeconds, then ends it (TerminateProcess), as it does when
// the time limit is reached, and removes what it leaves.
#include <functional>
#include <string>

namespace pdffilter::cli {

// What the worker tells its supervisor, on the pipe between them.  Each
// report is one write of one short line, which a pipe keeps whole.
class WorkReports {
 public:
  explicit WorkReports(int fd) : fd_(fd) {}
  void page(int page);
  // A file that is to be removed if the worker is killed before written()
  // or replaced().
  void writing(const std::string& path);
  void written();
  // The file announced by writing() now holds what the new one replaced, to
  // be removed: by the supervisor, which is waiting anyway, so that the
  // worker goes on without waiting for the file system to let go of it; at
  // once where there is no supervisor.
  void replaced(const std::string& path);

 private:
  bool send(const std::string& line);
  int fd_;
};

struct RunEnd {
  enum class Kind { Finished, TimedOut, Stopped, Died };
  Kind kind = Kind::Finished;
  int status = 0;  // the worker's exit status (Finished)
  int signal = 0;  // the signal that ended it (Stopped, Died)
  int page = 0;    // the last page it reported, 0 for none
};

constexpr int kGraceSeconds = 5;

// Runs work in a worker process and waits for its end, at most
// timeoutSeconds (0: no limit).  Standard output and error are flushed
// before the worker starts; the worker's exit status is work's result, or
// the stop signal it caught.
RunEnd runSupervised(int timeoutSeconds, const std::function<int(WorkReports&)>& work);

// Whether runSupervised can end a run that takes too long here.
bool timeLimitsAvailable();

}  // namespace pdffilter::cli
