#pragma once

// What a rendering run hands to the interpreter, and how its ending is
// judged.  Both runs go through executeRun once their arguments are built.
#include <cstdint>
#include <span>

#include "base/Result.h"
#include "interp/ArgumentList.h"
#include "interp/PreparedRun.h"
#include "interp/RenderRequest.h"

namespace pdffilter {

struct RunSpec {
  RenderRequest* request = nullptr;
  PreparedRun* run = nullptr;
  ArgumentList* arguments = nullptr;
  const char* pageSelector = nullptr;  // run before the file, or none
  const char* runText = nullptr;
  std::span<const int> tolerated;  // interpreter errors after which the page counts
  Result bindFailure = kFailure;   // the result when the library cannot be bound
  RunKind kind = RunKind::PostScript;
  // Runs the document in place of runText: the interpreter's result, false
  // after a processor fault.
  bool (*feed)(InterpreterApi* api, void* context, std::int32_t* result) = nullptr;
  void* feedContext = nullptr;
  // A trial run: when the interpreter ends in any error or puts out no
  // page, nothing is delivered, *retry is set and the result is kFailure,
  // for the caller to run the document another way.
  bool* retry = nullptr;
};

// Binds, starts the interpreter, runs the page selector and the file,
// removes the temporary copy and stops the interpreter.  The delivery
// result or a result code.
Result executeRun(const RunSpec& spec);

// The anti-aliasing bits that a depth allows.
std::int32_t alphaBits(std::int32_t bits, std::int32_t requested);

}  // namespace pdffilter
