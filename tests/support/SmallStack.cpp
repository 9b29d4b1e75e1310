/*
 * Measures how much stack a piece of work needs by running it on a thread whose stack is mapped
 * and filled with a known byte beforehand. After the thread is joined, the bytes still holding the
 * fill are counted from the low end. Each later step runs only if the earlier ones succeeded, and
 * the mapping is released last.
 */
#include "support/SmallStack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace pdffilter::test {

namespace {

constexpr std::uint8_t kUnused = 0xA5;

void* runWork(void* argument) {
  (*static_cast<const std::function<void()>*>(argument))();
  return nullptr;
}

}  // namespace

std::size_t runOnSmallStack(const std::function<void()>& work, std::size_t stackSize) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages, 10000 becomes 12288.
  stackSize = (stackSize + page - 1) / page * page;
  void* mapped = mmap(nullptr, stackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return 0;
  auto* guard = static_cast<std::uint8_t*>(mapped);
  std::uint8_t* stack = guard + page;
  std::size_t used = 0;
  // The guard page is the lowest of the mapping, where a stack growing down runs into it and
  // faults.
  if (mprotect(guard, page, PROT_NONE) == 0) {
    std::memset(stack, kUnused, stackSize);
    pthread_attr_t attributes;
    pthread_t thread;
    if (pthread_attr_init(&attributes) == 0) {
      if (pthread_attr_setstack(&attributes, stack, stackSize) == 0 &&
          pthread_create(&thread, &attributes, runWork, const_cast<std::function<void()>*>(&work)) == 0) {
        pthread_join(thread, nullptr);
        // The stack grows down: the lowest byte written marks the most used.
        std::size_t untouched = 0;
        while (untouched < stackSize && stack[untouched] == kUnused) ++untouched;
        // If the lowest changed byte of 12288 is at offset 8000, 4288 were used.
        used = stackSize - untouched;
      }
      pthread_attr_destroy(&attributes);
    }
  }
  munmap(mapped, stackSize + page);
  return used;
}

}  // namespace pdffilter::test
