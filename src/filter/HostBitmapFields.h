#pragma once

#include <cstdint>

#include "filter/RecordField.h"

namespace pdffilter {

// The fields of the host's bitmap that the module reads; the rest is the
// host's and is handed to host operations as a whole.
struct HostBitmapFields {
  using width = RecordField<std::int32_t, 12>;
  using height = RecordField<std::int32_t, 16>;
  using bitsPerPixel = RecordField<std::int32_t, 20>;
  using bytesPerLine = RecordField<std::int32_t, 24>;
  using rowOrder = RecordField<std::int32_t, 48>;

  static constexpr std::int32_t kTopRowFirst = 1;
};

// Bytes per line of a bitmap row, padded to four bytes.
constexpr std::int64_t paddedRowBytes(std::int64_t bitsPerPixel, std::int64_t width) {
  return ((bitsPerPixel * width + 31) >> 3) & ~std::int64_t{3};
}

}  // namespace pdffilter
