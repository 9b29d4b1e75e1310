#include <windows.h>

#include <new>

#include "platform/WorkerThread.h"

namespace pdffilter::platform {

struct WorkerThread {
  HANDLE thread = nullptr;
  SRWLOCK lock = SRWLOCK_INIT;
  // Woken for a task handed over or the end asked for, and for a task
  // finished: only the owner and the worker ever wait, one on each side.
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
  WorkerTask task = nullptr;
  void* context = nullptr;
  bool ending = false;
};

namespace {

// A thread starts on the stack the system gives it, aligned to 4 bytes on
// 32-bit Windows; the compiler's code (the SSE and AES instructions among
// it) takes 16, so the entry aligns it.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
DWORD WINAPI
workerMain(void* argument) {
  auto* worker = static_cast<WorkerThread*>(argument);
  AcquireSRWLockExclusive(&worker->lock);
  for (;;) {
    while (worker->task == nullptr && !worker->ending)
      SleepConditionVariableSRW(&worker->changed, &worker->lock, INFINITE, 0);
    if (worker->task == nullptr) break;
    const WorkerTask task = worker->task;
    void* const context = worker->context;
    ReleaseSRWLockExclusive(&worker->lock);
    task(context);
    AcquireSRWLockExclusive(&worker->lock);
    worker->task = nullptr;
    WakeAllConditionVariable(&worker->changed);
  }
  ReleaseSRWLockExclusive(&worker->lock);
  return 0;
}

void freeRecord(WorkerThread* worker) {
  worker->~WorkerThread();
  HeapFree(GetProcessHeap(), 0, worker);
}

}  // namespace

WorkerThread* startWorker() {
  void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(WorkerThread));
  if (memory == nullptr) return nullptr;
  auto* worker = new (memory) WorkerThread;
  // A reservation of its own: the default is the program's, often 1 MB or
  // more of a 32-bit process's address space.
  worker->thread =
      CreateThread(nullptr, kWorkerStackSize, workerMain, worker, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (worker->thread == nullptr) {
    freeRecord(worker);
    return nullptr;
  }
  return worker;
}

void stopWorker(WorkerThread* worker) {
  if (worker == nullptr) return;
  AcquireSRWLockExclusive(&worker->lock);
  worker->ending = true;
  WakeAllConditionVariable(&worker->changed);
  ReleaseSRWLockExclusive(&worker->lock);
  // The worker finishes a task under way before it sees the end.
  WaitForSingleObject(worker->thread, INFINITE);
  CloseHandle(worker->thread);
  freeRecord(worker);
}

void handToWorker(WorkerThread* worker, WorkerTask task, void* context) {
  AcquireSRWLockExclusive(&worker->lock);
  worker->task = task;
  worker->context = context;
  WakeAllConditionVariable(&worker->changed);
  ReleaseSRWLockExclusive(&worker->lock);
}

void waitForWorker(WorkerThread* worker) {
  AcquireSRWLockExclusive(&worker->lock);
  while (worker->task != nullptr) SleepConditionVariableSRW(&worker->changed, &worker->lock, INFINITE, 0);
  ReleaseSRWLockExclusive(&worker->lock);
}

struct Semaphore {
  HANDLE count;
};

Semaphore* makeSemaphore() {
  void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(Semaphore));
  if (memory == nullptr) return nullptr;
  auto* semaphore = new (memory) Semaphore;
  semaphore->count = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
  if (semaphore->count == nullptr) {
    HeapFree(GetProcessHeap(), 0, memory);
    return nullptr;
  }
  return semaphore;
}

void freeSemaphore(Semaphore* semaphore) {
  if (semaphore == nullptr) return;
  CloseHandle(semaphore->count);
  semaphore->~Semaphore();
  HeapFree(GetProcessHeap(), 0, semaphore);
}

void raiseSemaphore(Semaphore* semaphore) { ReleaseSemaphore(semaphore->count, 1, nullptr); }

void lowerSemaphore(Semaphore* semaphore) { WaitForSingleObject(semaphore->count, INFINITE); }

bool tryLowerSemaphore(Semaphore* semaphore) { return WaitForSingleObject(semaphore->count, 0) == WAIT_OBJECT_0; }

}  // namespace pdffilter::platform
