#pragma once

// One save request as the writer sees it: the host's save record decoded
// into native fields by the boundary, with the host's operations.
#include <cstdint>

#include "base/DecodedRecords.h"
#include "base/HostOperations.h"
#include "base/HostRecords.h"

struct HostBitmap;

namespace pdffilter {

// The image description that prepareImage hands out is the host's record:
// the boundary reads and writes it (boundary/RecordDecoding.h), tests
// bring their own.
struct ImageRecordAccess {
  ImageDescription (*decode)(const HostImageRecord* record);
  // Stores both resolutions, once the writer has filled in a missing one.
  void (*storeResolutions)(HostImageRecord* record, std::int32_t xResolution, std::int32_t yResolution);
};

struct SaveRecord {
  // One byte more than the host record's password areas keeps them
  // terminated whatever the host left in them.
  static constexpr std::uint32_t kPasswordSize = FilterSaveParams::userPassword::width + 1;
  static_assert(FilterSaveParams::ownerPassword::width + 1 == kPasswordSize);

  const char16_t* fileName = nullptr;
  HostBitmap* bitmap = nullptr;  // handed to the host's operations
  BitmapFields bitmapFields;     // its fields, when there is a bitmap
  std::int32_t bitsPerPixel = 0;
  std::int32_t format = 0;
  std::int32_t saveFlags = 0;  // the writer may set bits in it
  std::int32_t passThrough1 = 0;
  std::int32_t passThrough2 = 0;
  std::int32_t qualityFactor = 0;
  char userPassword[kPasswordSize] = {};
  char ownerPassword[kPasswordSize] = {};
  std::int32_t use128 = 0;
  std::int32_t permissions = 0;
  // From the host's SaveOptions record.
  std::int32_t optionFlags = 0;
  std::int32_t pageNumber = 0;

  PrepareImageFn prepareImage = nullptr;
  ReleaseImageFn releaseImage = nullptr;
  FetchRowsFn fetchRows = nullptr;
  SaveToFileFn saveToFile = nullptr;
  SaveToMemoryFn saveToMemory = nullptr;
  GetSaveOptionsFn getSaveOptions = nullptr;
  SetSaveOptionsFn setSaveOptions = nullptr;
  const ImageRecordAccess* imageRecords = nullptr;

  // The host's own record, which the fax module is handed.
  HostSaveRequest* hostRecord = nullptr;
};

// The last page of the file, as a page number.
constexpr std::int32_t kPageAfterLast = -1;

}  // namespace pdffilter
