#pragma once

// The image description that the host's prepareImage hands out: a host
// record read (and, for a missing resolution, written) at these offsets.
#include <cstdint>

#include "filter/RecordField.h"

namespace pdffilter {

struct ImageInfo {
  using width = RecordField<std::int32_t, 12>;
  using height = RecordField<std::int32_t, 16>;
  using bytesPerLine = RecordField<std::int32_t, 24>;
  using xResolution = RecordField<std::int32_t, 72>;
  using yResolution = RecordField<std::int32_t, 76>;

  // The smallest record that holds every field above.
  static constexpr std::uint32_t kMinimumSize = 80;
};

// The colour table handed out with it: entry i holds blue, green and red at
// bytes kColorTableEntries + 4i, + 4i + 1 and + 4i + 2.
constexpr std::uint32_t kColorTableEntries = 8;
constexpr std::uint32_t kColorTableSize = kColorTableEntries + 4 * 256;

}  // namespace pdffilter
