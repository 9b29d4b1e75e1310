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
// calls nothing of the host's; the process end gives the slot back.  At a
// thread's end an interpreter instance is not stopped: the interpreter may
// wait for threads, free libraries or take locks that another thread holds
// while it waits for the loader's lock.  The interpreter record with its
// instance is put aside, whole, for stopEndedThreadsInstances.
enum class ReleaseReason { ProcessEnd, ThreadEnd };
void releaseThreadState(ReleaseReason reason);

// Stops the instances that ended threads left and frees their records; the
// module's entries call it before their work, and the unload does.  Their
// libraries are freed by the next freeDeferredLibraries.
void stopEndedThreadsInstances();

// Runs fn(context) with the calling thread's record pointing at api, so that
// the display callbacks of api's instance, stopped on a thread that is not
// its own, find its record; the thread's own record is put back after.
void withInterpreterRecord(InterpreterApi* api, void (*fn)(void*), void* context);

}  // namespace pdffilter
