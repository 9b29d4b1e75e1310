#pragma once

// The frame shared by both rendering runs: the thread's interpreter record,
// the page, the resource folder, the readable input path and its forms for
// the interpreter.  The temporary copy of the input is removed on every
// exit, at the latest when the run's frame ends.
#include <cstdint>

#include "base/InputSpooling.h"
#include "base/Result.h"
#include "interp/InterpreterApi.h"
#include "interp/PostScriptString.h"
#include "interp/RenderRequest.h"
#include "interp/ResourcePaths.h"

namespace pdffilter {

// Which of the two runs: a PDF run emits every page it renders and fixes
// the media.
enum class RunKind { Pdf, PostScript };

struct PreparedRun {
  PreparedRun() = default;
  PreparedRun(const PreparedRun&) = delete;
  PreparedRun& operator=(const PreparedRun&) = delete;
  ~PreparedRun() { removeCopy(); }

  // Removes the temporary copy, if any; later calls do nothing.
  void removeCopy();

  InterpreterApi* api = nullptr;
  std::int32_t page = 1;
  char pathText[kPathTextSize] = {};
  bool spooled = false;
  // The input as the interpreter opens it, and that name as the body of a
  // PostScript string.
  char fileName[kPathTextSize + 2] = {};
  char escapedName[kEscapedPathSize] = {};
  // Empty when the host names no resource folder.
  char includePath[kIncludePathSize] = {};
};

// kSuccess with run filled, else the result of the load: kOutOfMemory
// without an interpreter record, kNoFileName, kFailure when the resource
// folder name cannot be converted, or the failure of spoolInput.  A PDF run
// sets the fixed media in the request's results once the request has a
// file name.
Result prepareRun(RenderRequest& request, RunKind kind, PreparedRun* run);

}  // namespace pdffilter
