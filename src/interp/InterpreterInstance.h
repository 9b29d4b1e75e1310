#pragma once

// Starting and stopping the interpreter instance of a run.
#include <cstdint>

#include "interp/InterpreterApi.h"

namespace pdffilter {

// What a run text prints just before it ends the run with quit once the
// wanted page is out; the instance's standard output sets the record's
// endedAfterPage when it sees it.
constexpr char kRunEndedMark[] = "%%[ pdffilter: page out ]%%";

// Makes an instance with the display callbacks, silent standard streams and
// the display device as its default, permits reading exactly permittedFile
// (when given and the library can), and initialises it with argv (argv[0]
// is the program name, which the interpreter skips).  The interpreter's
// result, 0 on success; -1 when the record is not ready.  A non-zero result
// of the instance creation is returned as it is, with no instance active.
std::int32_t startInterpreter(InterpreterApi* api, int argc, char** argv, const char* permittedFile);

// Ends the active instance and frees the image memory kept for reuse; -1
// when there is no instance.
std::int32_t stopInterpreter(InterpreterApi* api);

// gsapi_run_string with a fault guard: false when a processor fault was
// raised while the interpreter ran (result is then unset).
bool runStringGuarded(InterpreterApi* api, const char* text, std::int32_t* result);

// Stops the instance after a fault, itself guarded: the instance is taken
// as gone whatever happens.
void stopAfterFault(InterpreterApi* api);

}  // namespace pdffilter
