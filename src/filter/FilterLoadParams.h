/*
 * Maps the load request to byte offsets for readField. deliverPage takes bitmap and deliverRows
 * from here and delivers nothing if either is null; it hands info and userData to deliverRows
 * unchanged.
 */
#pragma once

#include "filter/HostRecordTypes.h"
#include "filter/RecordField.h"

namespace pdffilter {

// The load request record handed to fltLoad.
struct FilterLoadParams {
  using fileName = RecordField<WideText, 0>;
  using bitmap = RecordField<HostBitmap*, 4>;
  using deliverRows = RecordField<DeliverRowsFn, 12>;
  using userData = RecordField<void*, 16>;
  using info = RecordField<void*, 88>;
  using loadOptions = RecordField<void*, 92>;
  using defaultFonts = RecordField<std::int32_t, 212>;
  using xResolution = RecordField<std::int32_t, 216>;
  using yResolution = RecordField<std::int32_t, 220>;
  using textAlphaBits = RecordField<std::int32_t, 228>;
  using graphicsAlphaBits = RecordField<std::int32_t, 232>;
  using password = RecordBytes<236, 64>;
  using loadFlags = RecordField<std::int32_t, 300>;
  using pageOptions = RecordField<void*, 2084>;
  using getResourceFolder = RecordField<GetResourceFolderFn, 2092>;
  using loadStatus = RecordField<std::int32_t, 2260>;

  // The two flags are separate bits, 0 and 4, so one word can carry both.
  static constexpr std::int32_t kFixedMedia = 0x1;
  static constexpr std::int32_t kNoCieColor = 0x10;
};

}  // namespace pdffilter
