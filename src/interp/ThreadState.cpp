#include "interp/ThreadState.h"

#include "base/HostKernel.h"
#include "interp/InterpreterApi.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

// Process-wide and written without a lock, as the host calls one entry at a
// time per thread and the first record is made before threads share it.
std::int32_t threadSlot = -1;
ThreadState fallbackState{};

}  // namespace

std::int32_t createThreadState() {
  if (threadSlot == -1) {
    threadSlot = HostTlsAlloc();
    if (threadSlot == -1) return 0;
  }
  auto* state = static_cast<ThreadState*>(HostMemCalloc(sizeof(ThreadState), 1));
  if (state == nullptr) return 0;
  platform::GlobalHandle memory = platform::globalAlloc(sizeof(InterpreterApi));
  auto* api = static_cast<InterpreterApi*>(platform::globalLock(memory));
  if (api == nullptr) {
    platform::globalFree(memory);
    HostMemFree(state);
    return 0;
  }
  initInterpreterApi(api);
  state->interpreter = api;
  HostTlsSet(threadSlot, state);
  platform::noteThreadUse();
  return 1;
}

ThreadState* getThreadState() {
  if (threadSlot != -1) {
    if (auto* state = static_cast<ThreadState*>(HostTlsGet(threadSlot))) return state;
  }
  if (createThreadState() == 1) {
    if (auto* state = static_cast<ThreadState*>(HostTlsGet(threadSlot))) return state;
  }
  return &fallbackState;
}

void releaseThreadState(ReleaseReason reason) {
  if (threadSlot == -1) return;
  auto* state = static_cast<ThreadState*>(HostTlsGet(threadSlot));
  if (state == nullptr) return;
  HostTlsSet(threadSlot, nullptr);
  if (state->interpreter != nullptr) {
    unbindInterpreter(state->interpreter);
    platform::GlobalHandle memory = platform::globalHandle(state->interpreter);
    platform::globalUnlock(memory);
    platform::globalFree(memory);
    state->interpreter = nullptr;
  }
  if (reason == ReleaseReason::ProcessEnd) {
    threadSlot = -1;
    HostMemFree(state);
    return;
  }
  HostMemFree(state);
}

}  // namespace pdffilter
