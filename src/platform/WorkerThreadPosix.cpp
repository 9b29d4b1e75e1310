/*
 * Runs tasks on one thread through a single slot, the task pointer: handToWorker fills it,
 * workerMain runs what it finds and empties it, and waitForWorker sleeps until it is empty. The
 * slot, its context and the ending flag are shared under the record's mutex, and one condition
 * variable tells of their changes. The semaphores stand apart from the worker and wrap a sem_t.
 */
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>

#include <cstdlib>
#include <new>

#include "platform/WorkerThread.h"

namespace pdffilter::platform {

struct WorkerThread {
  pthread_t thread;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  // Signalled for a task handed over or the end asked for, and for a task
  // finished: only the owner and the worker ever wait, one on each side.
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
  // Stays set until the task has returned, so it also tells waitForWorker that work is unfinished.
  WorkerTask task = nullptr;
  void* context = nullptr;
  bool ending = false;
};

namespace {

void* workerMain(void* argument) {
  auto* worker = static_cast<WorkerThread*>(argument);
  pthread_mutex_lock(&worker->lock);
  for (;;) {
    while (worker->task == nullptr && !worker->ending) pthread_cond_wait(&worker->changed, &worker->lock);
    // A task goes before the end: with both set, it runs first and a later round leaves the loop.
    if (worker->task == nullptr) break;
    const WorkerTask task = worker->task;
    void* const context = worker->context;
    pthread_mutex_unlock(&worker->lock);
    // Run without the lock, so the owner can still ask for the end meanwhile.
    task(context);
    pthread_mutex_lock(&worker->lock);
    worker->task = nullptr;
    pthread_cond_broadcast(&worker->changed);
  }
  pthread_mutex_unlock(&worker->lock);
  return nullptr;
}

void freeRecord(WorkerThread* worker) {
  pthread_cond_destroy(&worker->changed);
  pthread_mutex_destroy(&worker->lock);
  worker->~WorkerThread();
  std::free(worker);
}

}  // namespace

WorkerThread* startWorker() {
  void* memory = std::malloc(sizeof(WorkerThread));
  if (memory == nullptr) return nullptr;
  auto* worker = new (memory) WorkerThread;
  pthread_attr_t attributes;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    // The default stack is megabytes of a 32-bit process's address space.
    pthread_attr_setstacksize(&attributes, kWorkerStackSize);
    started = pthread_create(&worker->thread, &attributes, workerMain, worker) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started) {
    freeRecord(worker);
    return nullptr;
  }
  return worker;
}

void stopWorker(WorkerThread* worker) {
  if (worker == nullptr) return;
  pthread_mutex_lock(&worker->lock);
  worker->ending = true;
  pthread_cond_broadcast(&worker->changed);
  pthread_mutex_unlock(&worker->lock);
  // The worker finishes a task under way before it sees the end.
  pthread_join(worker->thread, nullptr);
  freeRecord(worker);
}

// There is no queue: a task handed over too early would overwrite the one in the slot.
void handToWorker(WorkerThread* worker, WorkerTask task, void* context) {
  pthread_mutex_lock(&worker->lock);
  worker->task = task;
  worker->context = context;
  pthread_cond_broadcast(&worker->changed);
  pthread_mutex_unlock(&worker->lock);
}

void waitForWorker(WorkerThread* worker) {
  pthread_mutex_lock(&worker->lock);
  while (worker->task != nullptr) pthread_cond_wait(&worker->changed, &worker->lock);
  pthread_mutex_unlock(&worker->lock);
}

struct Semaphore {
  sem_t count;
};

Semaphore* makeSemaphore() {
  void* memory = std::malloc(sizeof(Semaphore));
  if (memory == nullptr) return nullptr;
  auto* semaphore = new (memory) Semaphore;
  // Not shared between processes, and starting at zero, so the first lowerSemaphore waits for a
  // raise.
  if (sem_init(&semaphore->count, 0, 0) != 0) {
    std::free(memory);
    return nullptr;
  }
  return semaphore;
}

void freeSemaphore(Semaphore* semaphore) {
  if (semaphore == nullptr) return;
  sem_destroy(&semaphore->count);
  semaphore->~Semaphore();
  std::free(semaphore);
}

void raiseSemaphore(Semaphore* semaphore) { sem_post(&semaphore->count); }

void lowerSemaphore(Semaphore* semaphore) {
  // A signal the host handles may interrupt the wait.
  while (sem_wait(&semaphore->count) != 0 && errno == EINTR) {
  }
}

bool tryLowerSemaphore(Semaphore* semaphore) {
  for (;;) {
    if (sem_trywait(&semaphore->count) == 0) return true;
    // An interrupted try says nothing of the count and is repeated; a count of zero gives EAGAIN
    // and so false.
    if (errno != EINTR) return false;
  }
}

}  // namespace pdffilter::platform
