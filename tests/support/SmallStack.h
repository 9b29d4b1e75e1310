#pragma once

// Runs work on a thread with a small stack of its own, as a host may give
// the module: a stack overflow there is a real fault (an inaccessible page
// below the stack), and the stack the work used is measured.  Header-only,
// so that every test build, the Windows one too, has it without a library.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace pdffilter::test {

// The stack every entry and command must make do with, in every build: the
// sanitizers' larger frames fit too (about 100 KB for the deepest file the
// tests make, against 56 KB without them).
constexpr std::size_t kSmallStack = 256 * 1024;

namespace detail {

struct SmallStackRun {
  const std::function<void()>* work;
  std::size_t used;
};

#if defined(_WIN32)
// The pages of the thread's stack that were committed: Windows commits
// them as the stack grows into its guard page.
inline std::size_t committedStack() {
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(&region, &region, sizeof region) == 0) return 0;
  auto* base = static_cast<std::uint8_t*>(region.AllocationBase);
  std::size_t committed = 0;
  for (std::uint8_t* at = base; VirtualQuery(at, &region, sizeof region) != 0 && region.AllocationBase == base;
       at += region.RegionSize) {
    if (region.State == MEM_COMMIT) committed += region.RegionSize;
  }
  return committed;
}

inline DWORD WINAPI runSmallStack(void* argument) {
  auto* run = static_cast<SmallStackRun*>(argument);
  (*run->work)();
  run->used = committedStack();
  return 0;
}
#else
constexpr std::uint8_t kUnused = 0xA5;

inline void* runSmallStack(void* argument) {
  auto* run = static_cast<SmallStackRun*>(argument);
  (*run->work)();
  return nullptr;
}
#endif

}  // namespace detail

// Runs work to its end on a new thread whose stack is stackSize bytes
// (thread data included) above an inaccessible page.  Returns the bytes of
// the stack that were used, the most the work had at once; 0 when the
// thread could not be made.
inline std::size_t runOnSmallStack(const std::function<void()>& work, std::size_t stackSize = kSmallStack) {
  detail::SmallStackRun run{&work, 0};
#if defined(_WIN32)
  HANDLE thread =
      CreateThread(nullptr, stackSize, detail::runSmallStack, &run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return 0;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
#else
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  stackSize = (stackSize + page - 1) / page * page;
  void* mapped = mmap(nullptr, stackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return 0;
  std::uint8_t* stack = static_cast<std::uint8_t*>(mapped) + page;
  pthread_attr_t attributes;
  if (mprotect(mapped, page, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0) {
    std::memset(stack, detail::kUnused, stackSize);
    pthread_t thread;
    if (pthread_attr_setstack(&attributes, stack, stackSize) == 0 &&
        pthread_create(&thread, &attributes, detail::runSmallStack, &run) == 0) {
      pthread_join(thread, nullptr);
      // The stack grows down: the lowest byte written marks the most used.
      std::size_t untouched = 0;
      while (untouched < stackSize && stack[untouched] == detail::kUnused) ++untouched;
      run.used = stackSize - untouched;
    }
    pthread_attr_destroy(&attributes);
  }
  munmap(mapped, stackSize + page);
#endif
  return run.used;
}

}  // namespace pdffilter::test
