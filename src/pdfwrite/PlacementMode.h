#pragma once

#include <cstdint>

namespace pdffilter {

// Where a save puts its page.
enum class PlacementMode : std::int32_t {
  AppendAtEnd = 0,
  InsertBefore = 1,
  ReplacePage = 2,
  NewFile = 3,
};

}  // namespace pdffilter
