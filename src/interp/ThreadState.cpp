#include "interp/ThreadState.h"

#include "interp/InterpreterApi.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

// Process-wide and written without a lock, as the host calls one entry at a
// time per thread and the first record is made before threads share it.
// The slot is the module's own, given back when the module is unloaded.
platform::ThreadSlot threadSlot = platform::kNoThreadSlot;
ThreadState fallbackState{};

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

}  // namespace

std::int32_t createThreadState() {
  if (threadSlot == platform::kNoThreadSlot) {
    threadSlot = platform::allocThreadSlot();
    if (threadSlot == platform::kNoThreadSlot) return 0;
  }
  auto* state = static_cast<ThreadState*>(allocLocked(sizeof(ThreadState)));
  if (state == nullptr) return 0;
  auto* api = static_cast<InterpreterApi*>(allocLocked(sizeof(InterpreterApi)));
  if (api == nullptr) {
    freeLocked(state);
    return 0;
  }
  initInterpreterApi(api);
  state->interpreter = api;
  platform::setThreadSlotValue(threadSlot, state);
  platform::noteThreadUse();
  return 1;
}

ThreadState* getThreadState() {
  if (auto* state = static_cast<ThreadState*>(platform::threadSlotValue(threadSlot))) return state;
  if (createThreadState() == 1) {
    if (auto* state = static_cast<ThreadState*>(platform::threadSlotValue(threadSlot))) return state;
  }
  return &fallbackState;
}

void releaseThreadState(ReleaseReason reason) {
  if (threadSlot == platform::kNoThreadSlot) return;
  if (auto* state = static_cast<ThreadState*>(platform::threadSlotValue(threadSlot))) {
    platform::setThreadSlotValue(threadSlot, nullptr);
    if (state->interpreter != nullptr) {
      unbindInterpreterLater(state->interpreter);
      freeLocked(state->interpreter);
      state->interpreter = nullptr;
    }
    freeLocked(state);
  }
  if (reason == ReleaseReason::ProcessEnd) {
    platform::freeThreadSlot(threadSlot);
    threadSlot = platform::kNoThreadSlot;
  }
}

}  // namespace pdffilter
