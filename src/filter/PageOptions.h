#pragma once

#include <cstdint>

#include "filter/RecordField.h"

namespace pdffilter {

// The page that a request names.
struct PageOptions {
  using pageNumber = RecordField<std::int32_t, 20>;
};

}  // namespace pdffilter
