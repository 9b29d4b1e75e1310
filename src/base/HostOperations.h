#pragma once

// The operations a host carries in its save record, and the entries of the
// kit's sibling compression modules, as the writer calls them, with the
// format codes and records they take.  All follow the Windows API
// convention like every host operation.  Only types: no record layout, so
// the portable writer may use them.
#include <cstdint>

#include "base/DecodedRecords.h"
#include "base/HostKernel.h"
#include "platform/CallingConvention.h"

struct HostBitmap;

namespace pdffilter {

// Describes the image to save: hands out the image description (an
// `ImageInfo` record, which the writer holds as a HostImageRecord), a buffer
// for one row and the colour table, and may change the save flags.  1 or
// more is success.
using PrepareImageFn = std::int32_t(PF_WINAPI*)(HostBitmap* bitmap, std::int32_t bitsPerPixel, std::int32_t* saveFlags,
                                                std::int32_t passThrough1, std::int32_t passThrough2,
                                                std::int32_t purpose, void** imageInfo, std::uint8_t** rowBuffer,
                                                std::uint8_t** colorTable);

// Takes back what prepareImage handed out; may update (and clear) it.
using ReleaseImageFn = std::int32_t(PF_WINAPI*)(void** imageInfo, std::int32_t* saveFlags, std::uint8_t** rowBuffer,
                                                std::uint8_t** colorTable);

// Puts `count` rows from bitmap row `row` into the row buffer, at the
// depth being saved.  1 or more is success.
using FetchRowsFn = std::int32_t(PF_WINAPI*)(HostBitmap* bitmap, void* imageInfo, std::uint8_t* rowBuffer,
                                             std::int32_t row, std::int32_t count, std::int32_t saveFlags,
                                             std::int32_t passThrough1, std::int32_t passThrough2,
                                             std::uint8_t* colorTable);

// Saves the bitmap as a file of another format.
using SaveToFileFn = std::int32_t(PF_WINAPI*)(const char16_t* fileName, HostBitmap* bitmap, std::int32_t format,
                                              std::int32_t reserved, std::int32_t quality, std::int32_t flag,
                                              std::int32_t reserved2, std::int32_t reserved3, std::int32_t reserved4);

// Saves the bitmap's coded samples into a movable global memory block.
using SaveToMemoryFn = std::int32_t(PF_WINAPI*)(void** globalHandle, HostBitmap* bitmap, std::int32_t format,
                                                std::int32_t bitsPerPixel, std::int32_t quality, std::int32_t* length,
                                                std::int32_t reserved);

// Read and replace the host's current format-specific save options.
using GetSaveOptionsFn = std::int32_t(PF_WINAPI*)(std::uint8_t* buffer, std::int32_t size);
using SetSaveOptionsFn = std::int32_t(PF_WINAPI*)(const std::uint8_t* record);

// ---- Sibling compression modules -------------------------------------

// The Windows BITMAPINFOHEADER that accompanies rows handed to the JPEG
// module: 40 bytes, little-endian, no padding.  A negative height means the
// first row in memory is the top row.
struct BitmapInfoHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t colorsImportant = 0;
};

static_assert(sizeof(BitmapInfoHeader) == 40);

// QFFAX14NU.DLL: writes the raw CCITT data of the whole bitmap into the
// output file at its current position.  1 or more is success.
using SaveRawFaxFn = std::int32_t(PF_WINAPI*)(HostSaveRequest* saveRecord, HostFile output, HostBitmap* bitmap,
                                              std::int32_t bitsPerPixel, std::int32_t format, std::int32_t saveFlags,
                                              std::int32_t passThrough1, std::int32_t passThrough2,
                                              std::int32_t reserved1, std::int32_t reserved2, std::int32_t reserved3,
                                              std::int32_t reserved4);

// QFCMP14NU.DLL: codes rows as JPEG into the output block.  outputSize holds
// the block's capacity on entry and the data's length on success.  1 or
// more is success; -13 means the block was too small.
using SaveBufferFn = std::int32_t(PF_WINAPI*)(const std::uint8_t* rows, const BitmapInfoHeader* header,
                                              std::uint8_t* output, std::int32_t* outputSize, std::int32_t quality,
                                              std::int32_t reserved1, std::int32_t format, std::int32_t reserved2,
                                              std::int32_t reserved3);

inline constexpr const char* kFaxModuleName = "QFFAX14NU.DLL";
inline constexpr const char* kFaxEntryName = "Q_SaveRawFax";
inline constexpr const char* kJpegModuleName = "QFCMP14NU.DLL";
inline constexpr const char* kJpegEntryName = "fltSaveBuffer";

// Format codes of the host's format space handed to the compressors.
constexpr std::int32_t kFormatFaxG3OneD = 66;
constexpr std::int32_t kFormatFaxG3TwoD = 67;
constexpr std::int32_t kFormatFaxG4 = 68;
constexpr std::int32_t kFormatJpeg = 10;
constexpr std::int32_t kFormatJpeg422 = 23;
constexpr std::int32_t kFormatJpeg411 = 21;
constexpr std::int32_t kFormatLzw = 178;
constexpr std::int32_t kFormatJbig2 = 183;

// The host's quality factor: 2 is the best quality, larger numbers
// compress more.
constexpr std::int32_t kBestQualityFactor = 2;

// The host's format-specific save options record.
constexpr std::int32_t kSaveOptionsRecordSize = 78;

}  // namespace pdffilter
