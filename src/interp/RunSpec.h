#pragma once

// What a rendering run hands to the interpreter, and how its ending is
// judged.  Both runs go through executeRun once their arguments are built.
#include <cstdint>

#include "base/Result.h"
#include "interp/ArgumentList.h"
#include "interp/PreparedRun.h"

namespace pdffilter {

struct RunSpec {
  void* request;
  PreparedRun* run;
  ArgumentList* arguments;
  const char* pageSelector;  // run before the file, or none
  const char* runText;
  const int* tolerated;  // interpreter errors after which the page counts
  int toleratedCount;
  Result bindFailure;  // the result when the library cannot be bound
  bool pdfRun;         // every page it renders is emitted
};

// Binds, starts the interpreter, runs the page selector and the file,
// removes the temporary copy and stops the interpreter.  The delivery
// result or a result code.
Result executeRun(const RunSpec& spec);

// The depth the host bitmap was allocated with, and the anti-aliasing bits
// that depth allows.
std::int32_t requestBits(void* request);
std::int32_t alphaBits(std::int32_t bits, std::int32_t requested);

}  // namespace pdffilter
