#pragma once

// One save request as the writer sees it: the host's save record decoded
// into native fields by the boundary, with the host's operations.
#include <cstdint>

#include "filter/SaveOperations.h"

struct HostBitmap;

namespace pdffilter {

struct SaveRecord {
  // Password areas of the host's record are 255 bytes; one more keeps
  // them terminated whatever the host left in them.
  static constexpr std::uint32_t kPasswordSize = 256;

  const char16_t* fileName = nullptr;
  HostBitmap* bitmap = nullptr;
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

  // The host's own record, which the fax module is handed.
  void* hostRecord = nullptr;
};

// Save option flags the writer reads.
constexpr std::int32_t kOptionReplacePage = 0x400;
constexpr std::int32_t kOptionInsertBefore = 0x800;
constexpr std::int32_t kOptionAscii85 = 0x100000;
constexpr std::int32_t kOptionAsciiHex = 0x200000;
constexpr std::int32_t kOptionSizeFromResolution = 0x1000000;
constexpr std::int32_t kOptionCompressThroughHost = 0x20000000;

// Save flag bits: the writer sets kSaveFlagCompressedColor for compressed
// 24-bit images; kSaveFlagAppend asks for a page at the end.
constexpr std::int32_t kSaveFlagAppend = 0x10;
constexpr std::int32_t kSaveFlagCompressedColor = 0x1000;

// The last page of the file, as a page number.
constexpr std::int32_t kPageAfterLast = -1;

}  // namespace pdffilter
