#pragma once

// The entries of the kit's sibling compression modules, as the writer calls
// them, with the format codes and records they take.  The host operations
// of the save record (saveToFile, saveToMemory, getSaveOptions,
// setSaveOptions) are declared with the other save operations.
#include <cstdint>

#include "filter/HostKernel.h"
#include "pdfwrite/BitmapInfoHeader.h"
#include "platform/CallingConvention.h"

namespace pdffilter {

// QFFAX14NU.DLL: writes the raw CCITT data of the whole bitmap into the
// output file at its current position.  1 or more is success.
using SaveRawFaxFn = std::int32_t(PF_WINAPI*)(void* saveRecord, HostFile output, HostBitmap* bitmap,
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
