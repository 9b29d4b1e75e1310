#include "interp/ThreadState.h"

#include <atomic>

#include "interp/DisplayDevice.h"
#include "interp/InterpreterApi.h"
#include "interp/KeptDocument.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

// The slot is the module's own, taken by whichever thread needs it first
// (under the lock, as threads may arrive together) and given back when the
// module is unloaded.
std::atomic<platform::ThreadSlot> threadSlot{platform::kNoThreadSlot};
platform::ShortLock threadSlotLock;
// Its interpreter is never set: a thread without a record of its own gets
// no interpreter rather than another thread's.
ThreadState fallbackState{};

platform::ThreadSlot takeThreadSlot() {
  platform::ThreadSlot slot = threadSlot.load(std::memory_order_acquire);
  if (slot != platform::kNoThreadSlot) return slot;
  platform::ShortLockHold hold(threadSlotLock);
  slot = threadSlot.load(std::memory_order_relaxed);
  if (slot == platform::kNoThreadSlot) {
    slot = platform::allocThreadSlot();
    threadSlot.store(slot, std::memory_order_release);
  }
  return slot;
}

// Both records live in movable global memory: DllMain, which releases
// them, may call the system's core but neither the host kernel nor the
// library loader.
void* allocLocked(std::size_t size) {
  platform::GlobalHandle memory = platform::globalAlloc(size);
  void* block = platform::globalLock(memory);
  if (block == nullptr) platform::globalFree(memory);
  return block;
}

void freeLocked(void* block) {
  platform::GlobalHandle memory = platform::globalHandle(block);
  platform::globalUnlock(memory);
  platform::globalFree(memory);
}

// The interpreter records of ended threads whose instance is still to be
// stopped, newest first.  Pushed at a thread's end and taken whole by
// whichever thread enters the module next.
InterpreterApi* endedRecords = nullptr;
platform::ShortLock endedRecordsLock;

void stopCall(void* context) { letGoOfKeptDocument(static_cast<InterpreterApi*>(context)); }

// The interpreter record's last moments: its library goes to the deferred
// list, as DllMain may be the caller.
void freeInterpreterRecord(InterpreterApi* api) {
  // What another thread's instance freed while it was let go from this
  // thread (the module's unload) was kept here.
  releaseSpareImage(api);
  unbindInterpreterLater(api);
  freeLocked(api);
}

}  // namespace

void withInterpreterRecord(InterpreterApi* api, void (*fn)(void*), void* context) {
  const platform::ThreadSlot slot = takeThreadSlot();
  if (slot == platform::kNoThreadSlot) {
    fn(context);
    return;
  }
  void* own = platform::threadSlotValue(slot);
  ThreadState borrowed{api};
  platform::setThreadSlotValue(slot, &borrowed);
  fn(context);
  platform::setThreadSlotValue(slot, own);
}

void stopEndedThreadsInstances() {
  InterpreterApi* api = nullptr;
  {
    platform::ShortLockHold hold(endedRecordsLock);
    api = endedRecords;
    endedRecords = nullptr;
  }
  while (api != nullptr) {
    InterpreterApi* next = api->nextEnded;
    api->nextEnded = nullptr;
    withInterpreterRecord(api, stopCall, api);
    freeInterpreterRecord(api);
    api = next;
  }
}

std::int32_t createThreadState() {
  const platform::ThreadSlot slot = takeThreadSlot();
  if (slot == platform::kNoThreadSlot) return 0;
  auto* state = static_cast<ThreadState*>(allocLocked(sizeof(ThreadState)));
  if (state == nullptr) return 0;
  auto* api = static_cast<InterpreterApi*>(allocLocked(sizeof(InterpreterApi)));
  if (api == nullptr) {
    freeLocked(state);
    return 0;
  }
  initInterpreterApi(api);
  state->interpreter = api;
  platform::setThreadSlotValue(slot, state);
  platform::noteThreadUse();
  return 1;
}

ThreadState* getThreadState() {
  const platform::ThreadSlot slot = threadSlot.load(std::memory_order_acquire);
  if (auto* state = static_cast<ThreadState*>(platform::threadSlotValue(slot))) return state;
  if (createThreadState() == 1) {
    if (auto* state = static_cast<ThreadState*>(platform::threadSlotValue(takeThreadSlot()))) return state;
  }
  return &fallbackState;
}

void releaseThreadState(ReleaseReason reason) {
  const platform::ThreadSlot slot = threadSlot.load(std::memory_order_acquire);
  if (slot == platform::kNoThreadSlot) return;
  if (auto* state = static_cast<ThreadState*>(platform::threadSlotValue(slot))) {
    InterpreterApi* api = state->interpreter;
    if (api != nullptr && api->instanceActive != 0 && reason == ReleaseReason::ThreadEnd) {
      // Put aside whole, with its library still bound, for another thread.
      platform::ShortLockHold hold(endedRecordsLock);
      api->nextEnded = endedRecords;
      endedRecords = api;
      api = nullptr;
    } else if (api != nullptr) {
      // No thread is inside the module as it unloads: the instance goes
      // here, while its display callbacks still find the record.
      letGoOfKeptDocument(api);
    }
    platform::setThreadSlotValue(slot, nullptr);
    if (api != nullptr) freeInterpreterRecord(api);
    state->interpreter = nullptr;
    freeLocked(state);
  }
  if (reason == ReleaseReason::ProcessEnd) {
    platform::ShortLockHold hold(threadSlotLock);
    platform::freeThreadSlot(slot);
    threadSlot.store(platform::kNoThreadSlot, std::memory_order_release);
  }
}

}  // namespace pdffilter
