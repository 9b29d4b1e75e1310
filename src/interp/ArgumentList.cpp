/*
 * Builds an argument vector whose pointers lead into the object's own buffers, so argv() is valid
 * only while the list lives. The pointer array has one spare entry, which keeps it null-terminated
 * even when full.
 */
#include "interp/ArgumentList.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

#include "base/PixelRounding.h"

namespace pdffilter {

namespace {

// The interpreter skips its first argument as the program's own name.
constexpr char kProgramName[] = "pdffilter";

}  // namespace

ArgumentList::ArgumentList() {
  std::snprintf(text_[0], kArgumentSize, "%s", kProgramName);
  pointers_[0] = text_[0];
  count_ = 1;
  pointers_[1] = nullptr;
}

bool ArgumentList::add(const char* format, ...) {
  // The program name takes one of the 20 places, leaving 19 for add.
  if (static_cast<std::size_t>(count_) >= kMaxArguments) return false;
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(text_[count_], kArgumentSize, format, args);
  va_end(args);
  // vsnprintf returns the untruncated length, so 1023 characters fit and 1024 do not. A rejected
  // text is not counted, and the next add overwrites it.
  if (written < 0 || static_cast<std::size_t>(written) >= kArgumentSize) return false;
  pointers_[count_] = text_[count_];
  ++count_;
  pointers_[count_] = nullptr;
  return true;
}

std::int32_t pixelsToPoints(std::int32_t pixels, std::int32_t resolution) {
  if (resolution < 1 || pixels < 0) return -1;
  // For example, 2550 pixels at 300 per inch give 612 points.
  long double points = 72.0L / resolution * pixels;
  std::int32_t rounded = roundPixels(points);
  return rounded == std::numeric_limits<std::int32_t>::max() ? -1 : rounded;
}

}  // namespace pdffilter
