#pragma once

// The operations a host hands the module in its save record to describe
// the image and give out its rows: prepareImage, fetchRows, releaseImage.
// Rows go out as the module's image needs them: 24-bit rows as red, green,
// blue; 1-bit rows with 0 for black and 1 for white (a bitmap whose first
// colour is the lighter one is inverted on the way); other depths as
// stored, with the bitmap's colour table (a gray ramp when it has none).
#include <cstdint>

#include "host/kernel/HostBitmap.h"
#include "platform/CallingConvention.h"

namespace pdffilter::host {

// The size of the image description the kit hands out.
constexpr std::uint32_t kImageInfoSize = 128;

// Depths 1, 2, 4, 8 and 24, which must be the bitmap's own; -13 otherwise,
// -1 when memory runs out.
std::int32_t PF_WINAPI prepareImage(HostBitmap* bitmap, std::int32_t bitsPerPixel, std::int32_t* saveFlags,
                                    std::int32_t passThrough1, std::int32_t passThrough2, std::int32_t purpose,
                                    void** imageInfo, std::uint8_t** rowBuffer, std::uint8_t** colorTable);

// One row (count 1) of the bitmap's storage; 0 for a row outside it.
std::int32_t PF_WINAPI fetchRows(HostBitmap* bitmap, void* imageInfo, std::uint8_t* rowBuffer, std::int32_t row,
                                 std::int32_t count, std::int32_t saveFlags, std::int32_t passThrough1,
                                 std::int32_t passThrough2, std::uint8_t* colorTable);

// Frees what prepareImage handed out and clears the pointers.
std::int32_t PF_WINAPI releaseImage(void** imageInfo, std::int32_t* saveFlags, std::uint8_t** rowBuffer,
                                    std::uint8_t** colorTable);

// Images prepared and not yet released: for leak checks.
std::int32_t preparedImages();

}  // namespace pdffilter::host
