#pragma once

// The operations a host carries in its save record, as the writer calls
// them.  They follow the Windows API convention like every host operation.
// Only types: no record layout, so the portable writer may use them.
#include <cstdint>

#include "platform/CallingConvention.h"

struct HostBitmap;

namespace pdffilter {

// Describes the image to save: hands out the image description (an
// `ImageInfo` record), a buffer for one row and the colour table, and may
// change the save flags.  1 or more is success.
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

}  // namespace pdffilter
