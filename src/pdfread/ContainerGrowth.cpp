#include "pdfread/ContainerGrowth.h"

#include <cstdlib>
#include <limits>

namespace pdffilter {

namespace {

constexpr std::int32_t kLinearGrowthLimit = 1024;

}  // namespace

bool growForOneMore(void** block, std::int32_t* capacity, std::int32_t length, std::uint32_t itemSize) {
  if (*capacity >= length + 1) return true;
  // Eight items at a time keeps small containers small; long ones (a Kids
  // array of a large document) grow by half, so that filling them does not
  // copy the block over and over.
  std::int32_t step = *capacity < kLinearGrowthLimit ? 8 : *capacity / 2;
  if (*capacity > std::numeric_limits<std::int32_t>::max() - step) return false;
  std::int32_t grown = *capacity + step;
  std::uint64_t bytes = static_cast<std::uint64_t>(grown) * itemSize;
  if (bytes > std::numeric_limits<std::int32_t>::max()) return false;
  void* moved = std::realloc(*block, static_cast<std::size_t>(bytes));
  if (moved == nullptr) return false;
  *block = moved;
  *capacity = grown;
  return true;
}

}  // namespace pdffilter
