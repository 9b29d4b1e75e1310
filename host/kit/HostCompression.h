#pragma once

// The kit's compression operations that a host hands the module in its save
// record: saving a bitmap as a file of a compressed format, saving its
// LZW-coded samples into movable global memory, and the host's current
// format-specific save options.
#include <cstdint>

#include "platform/CallingConvention.h"

struct HostBitmap;

namespace pdffilter::host {

// Saves the bitmap as a file of the format: kFormatFaxG3OneD,
// kFormatFaxG3TwoD (K = 1), kFormatFaxG4 raw CCITT data of a 1-bit bitmap;
// kFormatJpeg, kFormatJpeg422, kFormatJpeg411 baseline JPEG of an 8-bit
// bitmap (as the gray levels of its colours) or a 24-bit one, at the kit's
// quality factor; kFormatJbig2 a JBIG2 generic region of a 1-bit bitmap in
// the embedded stream organisation.
// 1; -13 for a format or depth it does not save; -14 when the file cannot
// be created; -5 when it cannot be written; -1 for memory.
std::int32_t PF_WINAPI saveToFile(const char16_t* fileName, HostBitmap* bitmap, std::int32_t format,
                                  std::int32_t reserved, std::int32_t quality, std::int32_t flag,
                                  std::int32_t reserved2, std::int32_t reserved3, std::int32_t reserved4);

// kFormatLzw: the bitmap's samples, top row first, each row (bits per pixel
// x width + 7) / 8 bytes (1 bit: black as 0; 2, 4, 8 bits: palette
// indices; 24 bits: red, green, blue), LZW-coded for LZWDecode, in a
// movable global memory block that the caller frees.  bitsPerPixel must be
// the bitmap's.  1; -13 for another format or depth; -1 for memory.
std::int32_t PF_WINAPI saveToMemory(void** globalHandle, HostBitmap* bitmap, std::int32_t format,
                                    std::int32_t bitsPerPixel, std::int32_t quality, std::int32_t* length,
                                    std::int32_t reserved);

// The host's format-specific save options: a record of
// kSaveOptionsRecordSize bytes whose first four bytes hold its size.
// getSaveOptions copies at most size bytes of it; setSaveOptions replaces it
// with as many bytes as the new record's size field names, up to the whole
// record.  1, or -13 for a missing buffer or a size below 4.
std::int32_t PF_WINAPI getSaveOptions(std::uint8_t* buffer, std::int32_t size);
std::int32_t PF_WINAPI setSaveOptions(const std::uint8_t* record);

}  // namespace pdffilter::host
