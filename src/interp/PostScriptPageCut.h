#pragma once

// The page jump of a PostScript run: a document whose structuring comments
// can be trusted (dsc/DscPageCut.h) reaches the interpreter as the text
// before its first page and the wanted page's section, read from the file
// in blocks and handed over through the interpreter's string input, so that
// nothing is copied to disk and the interpreter opens no file for it.
#include <cstdint>

#include "base/HostKernel.h"
#include "dsc/DscPageCut.h"
#include "interp/InterpreterApi.h"

namespace pdffilter {

// The open file and its two ranges; the feed reads through the file's
// handle.
struct PageCutFeed {
  HostFile file = kNoHostFile;
  DscPageCut cut;
};

// A RunSpec feed: context is a PageCutFeed.  The interpreter's result (a
// failed read is reported as its ioerror), false after a processor fault.
bool feedPageCut(InterpreterApi* api, void* context, std::int32_t* result);

// Whether runs may jump to a page (on unless turned off), so that the
// whole-file run of the same page can be had for comparison, and how many
// runs of this process rendered a cut page; both process-wide.
void setPostScriptPageJump(bool enabled);
bool postScriptPageJumpEnabled();
void notePostScriptPageJump();
std::uint32_t postScriptPageJumps();

// An open host file, closed when this ends.
class HostFileHolder {
 public:
  explicit HostFileHolder(HostFile file) : file_(file) {}
  HostFileHolder(const HostFileHolder&) = delete;
  HostFileHolder& operator=(const HostFileHolder&) = delete;
  ~HostFileHolder() {
    if (file_ != kNoHostFile) HostFileClose(file_);
  }
  HostFile get() const { return file_; }

 private:
  HostFile file_;
};

}  // namespace pdffilter
