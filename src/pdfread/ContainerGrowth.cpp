#include "pdfread/ContainerGrowth.h"

#include <cstdlib>
#include <limits>

namespace pdffilter {

bool growForOneMore(void** block, std::int32_t* capacity, std::int32_t length, std::uint32_t itemSize) {
  if (*capacity >= length + 1) return true;
  if (*capacity > std::numeric_limits<std::int32_t>::max() - 8) return false;
  std::int32_t grown = *capacity + 8;
  std::uint64_t bytes = static_cast<std::uint64_t>(grown) * itemSize;
  if (bytes > std::numeric_limits<std::int32_t>::max()) return false;
  void* moved = std::realloc(*block, static_cast<std::size_t>(bytes));
  if (moved == nullptr) return false;
  *block = moved;
  *capacity = grown;
  return true;
}

}  // namespace pdffilter
