#pragma once

// An interpreter argument vector: the program name, then each argument
// formatted into its own buffer.
#include <cstddef>
#include <cstdint>

namespace pdffilter {

class ArgumentList {
 public:
  static constexpr std::size_t kMaxArguments = 20;
  static constexpr std::size_t kArgumentSize = 1024;

  ArgumentList();
  ArgumentList(const ArgumentList&) = delete;
  ArgumentList& operator=(const ArgumentList&) = delete;

  // Appends a printf-style argument; false when it does not fit.
  bool add(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int argc() const { return count_; }
  char** argv() { return pointers_; }

 private:
  int count_ = 0;
  char* pointers_[kMaxArguments + 1];
  char text_[kMaxArguments][kArgumentSize];
};

// 72 / resolution × pixels, rounded; -1 when the resolution is not positive
// or the result does not fit an int32.
std::int32_t pixelsToPoints(std::int32_t pixels, std::int32_t resolution);

}  // namespace pdffilter
