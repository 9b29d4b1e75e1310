#pragma once

// Runs work on a thread with a small stack of its own, as a host may give
// the module: a stack overflow there is a real fault (a guard page below
// the stack), and the stack the work used is measured.
#include <cstddef>
#include <functional>

namespace pdffilter::test {

// The stack every entry and command must make do with.
constexpr std::size_t kEntryStack = 256 * 1024;

// The sanitizers put every local that may be addressed in a padded slot of
// its own, so the same calls take several times the stack: a build with
// them gets this many times the stack (the code under test recurses no
// deeper for it).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSanitizerStackFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kSanitizerStackFactor = 4;
#else
constexpr std::size_t kSanitizerStackFactor = 1;
#endif
#else
constexpr std::size_t kSanitizerStackFactor = 1;
#endif

// kEntryStack, scaled for the sanitizers.
constexpr std::size_t kSmallStack = kEntryStack * kSanitizerStackFactor;

// Runs work to its end on a new thread whose stack is stackSize bytes
// (thread data included) above an inaccessible page.  Returns the bytes of
// the stack that were written, the most the work had in use; 0 when the
// thread could not be made.
std::size_t runOnSmallStack(const std::function<void()>& work, std::size_t stackSize = kSmallStack);

}  // namespace pdffilter::test
