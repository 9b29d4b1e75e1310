/*
 * Places a flags word at byte 1196 and names its bit 29.
 */
#pragma once

#include <cstdint>

#include "filter/RecordField.h"

namespace pdffilter {

struct LoadOptions {
  using loadOptionFlags = RecordField<std::int32_t, 1196>;
  static constexpr std::int32_t kRefuseLoad = 0x20000000;
};

}  // namespace pdffilter
