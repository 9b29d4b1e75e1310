#pragma once

#include <cstdint>

#include "filter/RecordField.h"

namespace pdffilter {

// The host's save options: flags word and target page number.
struct SaveOptions {
  using flags = RecordField<std::int32_t, 12>;
  using pageNumber = RecordField<std::int32_t, 20>;
};

}  // namespace pdffilter
