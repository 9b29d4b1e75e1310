#pragma once

#include "filter/HostRecordTypes.h"
#include "filter/RecordField.h"

namespace pdffilter {

// The save request record handed to fltSave.  Packed: several fields sit at
// odd offsets.  The host operations' signatures belong to the writer.
struct FilterSaveParams {
  using fileName = RecordField<WideText, 0>;
  using bitmap = RecordField<HostBitmap*, 4>;
  using bitsPerPixel = RecordField<std::int32_t, 8>;
  using format = RecordField<std::int32_t, 12>;
  using saveFlags = RecordField<std::int32_t, 16>;
  using passThrough1 = RecordField<std::int32_t, 20>;
  using passThrough2 = RecordField<std::int32_t, 24>;
  using qualityFactor = RecordField<std::int32_t, 28>;
  using prepareImage = RecordField<void*, 1949>;
  using releaseImage = RecordField<void*, 1953>;
  using fetchRows = RecordField<void*, 1957>;
  using saveToFile = RecordField<void*, 1965>;
  using userPassword = RecordBytes<2177, 255>;
  using ownerPassword = RecordBytes<2432, 255>;
  using use128 = RecordField<std::int32_t, 2687>;
  using permissions = RecordField<std::int32_t, 2691>;
  using saveOptions = RecordField<void*, 2695>;
  using saveToMemory = RecordField<void*, 2711>;
  using getSaveOptions = RecordField<void*, 4730>;
  using setSaveOptions = RecordField<void*, 4734>;
};

}  // namespace pdffilter
