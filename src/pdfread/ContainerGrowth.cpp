#include "pdfread/ContainerGrowth.h"

#include <limits>

namespace pdffilter {

namespace {

constexpr std::int32_t kLinearGrowthLimit = 1024;

}  // namespace

std::int32_t grownCapacity(std::int32_t capacity, std::uint32_t itemSize) {
  // Eight items at a time keeps small containers small; long ones (a Kids
  // array of a large document) grow by half, so that filling them does not
  // copy the block over and over.
  std::int32_t step = capacity < kLinearGrowthLimit ? 8 : capacity / 2;
  if (capacity > std::numeric_limits<std::int32_t>::max() - step) return 0;
  std::int32_t grown = capacity + step;
  std::uint64_t bytes = static_cast<std::uint64_t>(grown) * itemSize;
  if (bytes > std::numeric_limits<std::int32_t>::max()) return 0;
  return grown;
}

}  // namespace pdffilter
