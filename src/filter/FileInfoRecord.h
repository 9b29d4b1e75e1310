/*
 * Maps fields of a host record to byte offsets. The struct has no data members, so its size says
 * nothing about the record's; access goes through readField and writeField with one of these
 * aliases. The offsets are the host's layout, and the gaps between them must stay.
 */
#pragma once

#include <cstdint>

#include "filter/RecordField.h"

namespace pdffilter {

// The host's description of a file: written by fltInfo, read by fltLoad.
struct FileInfoRecord {
  using format = RecordField<std::int32_t, 4>;
  using width = RecordField<std::int32_t, 40>;
  using height = RecordField<std::int32_t, 44>;
  using bitsPerPixel = RecordField<std::int32_t, 48>;
  using imageSize = RecordField<std::int32_t, 56>;
  using word100 = RecordField<std::int32_t, 100>;  // fltInfo stores 4 here
  using currentPage = RecordField<std::int32_t, 108>;
  using pageCount = RecordField<std::int32_t, 112>;
  using xResolution = RecordField<std::int32_t, 116>;
  using yResolution = RecordField<std::int32_t, 120>;
  using formatHint = RecordField<std::int32_t, 124>;

  static constexpr std::int32_t kFormatPdf = 146;
  static constexpr std::int32_t kFormatPostScript = 222;
  static constexpr std::int32_t kHintPostScript = 0x40000000;
};

}  // namespace pdffilter
