#pragma once

#include "filter/HostRecordTypes.h"
#include "filter/RecordField.h"

namespace pdffilter {

// The page deletion record handed to fltDeletePage.
struct FilterDeleteParams {
  using fileName = RecordField<WideText, 0>;
  using pageNumber = RecordField<std::int32_t, 4>;
};

}  // namespace pdffilter
