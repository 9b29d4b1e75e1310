#pragma once

// The per-thread record: each host thread that calls the module gets one,
// in a thread slot of the module's own, on first use.
#include <cstdint>

namespace pdffilter {

struct InterpreterApi;

struct ThreadState {
  InterpreterApi* interpreter;
};

// The calling thread's record, made on first use; when it cannot be made,
// a process-wide fallback record whose interpreter is none.
ThreadState* getThreadState();

// 1 when the calling thread's record was made and stored, else 0.
std::int32_t createThreadState();

// The two reasons for which DllMain releases the calling thread's record.
// It frees no library there (that waits for the module's next entry) and
// calls nothing of the host's; the process end gives the slot back.
enum class ReleaseReason { ProcessEnd, ThreadEnd };
void releaseThreadState(ReleaseReason reason);

}  // namespace pdffilter
