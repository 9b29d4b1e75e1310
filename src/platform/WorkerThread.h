#pragma once

// A thread of the module's own that runs one task at a time for the one
// thread that owns it: the owner hands a task over, goes on with other work
// and then waits for it.  Nothing of it is process-wide; the owner stops
// it (which joins it) before anything the tasks touch goes away.
#include <cstddef>

namespace pdffilter::platform {

// Each system's record of one worker.
struct WorkerThread;

using WorkerTask = void (*)(void* context);

// The stack a worker gets: enough for the module's own computing, never
// meant for calls into the host.
constexpr std::size_t kWorkerStackSize = 128 * 1024;

// A new thread, idle; null when the system gives no thread (or no memory
// for its record): the caller then does the work itself.
WorkerThread* startWorker();
// Waits for the task handed over, if any, ends the thread, joins it and
// frees the record.  Null is nothing to stop.
void stopWorker(WorkerThread* worker);

// Hands a task over; the one handed over before must have been waited for.
void handToWorker(WorkerThread* worker, WorkerTask task, void* context);
// Returns once the task handed over has run (at once when there is none).
void waitForWorker(WorkerThread* worker);

// A count shared by two threads: one raises it, the other waits for it to
// be above zero and lowers it.  For handing work along between a worker
// and its owner without a round of waiting for every piece.
struct Semaphore;

// Null when the system gives none (or no memory for it).
Semaphore* makeSemaphore();
void freeSemaphore(Semaphore* semaphore);
void raiseSemaphore(Semaphore* semaphore);
// Waits until the count is above zero, then lowers it.
void lowerSemaphore(Semaphore* semaphore);
// Lowers the count when it is above zero; false, at once, when it is not.
bool tryLowerSemaphore(Semaphore* semaphore);

}  // namespace pdffilter::platform
