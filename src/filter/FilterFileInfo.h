#pragma once

#include "filter/HostRecordTypes.h"
#include "filter/RecordField.h"

namespace pdffilter {

// The info request record handed to fltInfo.
struct FilterFileInfo {
  using fileName = RecordField<WideText, 0>;
  using file = RecordField<std::int32_t, 4>;
  using info = RecordField<void*, 8>;  // the FileInfoRecord to fill
  using xResolution = RecordField<std::int32_t, 148>;
  using yResolution = RecordField<std::int32_t, 152>;
  using requestedBits = RecordField<std::int32_t, 156>;
  using password = RecordBytes<168, 64>;
  using optionFlags = RecordField<std::int32_t, 232>;
  using pageOptions = RecordField<void*, 900>;

  // optionFlags bit 0: PostScript sizes are based on 72 dots per inch.
  static constexpr std::int32_t kBase72 = 0x1;
};

}  // namespace pdffilter
