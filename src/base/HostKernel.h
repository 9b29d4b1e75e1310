#pragma once

// The host imaging kernel's services as the module calls them.  On Windows
// they are imported by ordinal from the kernel library; elsewhere the host
// kit's kernel library supplies them under these names.
#include <cstdint>

#include "platform/CallingConvention.h"

struct HostBitmap;

namespace pdffilter {

using HostFile = std::int32_t;
constexpr HostFile kNoHostFile = -1;

// HostFileOpen modes and the permission each is opened with.
constexpr std::int32_t kOpenRead = 0;
constexpr std::int32_t kOpenReadWrite = 2;
constexpr std::int32_t kOpenCreate = 0x102;
constexpr std::int32_t kPermissionRead = 0x100;
constexpr std::int32_t kPermissionWrite = 0x80;

constexpr std::int32_t kSeekStart = 0;
constexpr std::int32_t kSeekCurrent = 1;
constexpr std::int32_t kSeekEnd = 2;

// A length the host reports for a file whose length it does not know.
constexpr std::int32_t kUnknownLength = 0x7FFFFFFF;

// The size of the bitmap record handed to the bitmap operations.
constexpr std::int32_t kHostBitmapRecordSize = 164;

}  // namespace pdffilter

extern "C" {

PF_IMPORT std::int32_t PF_WINAPI HostFileOpen(const char16_t* name, std::int32_t mode, std::int32_t permission);
PF_IMPORT std::int32_t PF_WINAPI HostFileClose(std::int32_t file);
PF_IMPORT std::int32_t PF_WINAPI HostFileRead(std::int32_t file, void* buffer, std::int32_t count);
PF_IMPORT std::int32_t PF_WINAPI HostFileWrite(std::int32_t file, const void* buffer, std::int32_t count);
PF_IMPORT std::int32_t PF_WINAPI HostFileSeek(std::int32_t file, std::int32_t offset, std::int32_t origin);

PF_IMPORT void* PF_WINAPI HostMemAlloc(std::uint32_t size);
PF_IMPORT void* PF_WINAPI HostMemRealloc(void* block, std::uint32_t size);
PF_IMPORT void* PF_WINAPI HostMemCalloc(std::uint32_t count, std::uint32_t size);
PF_IMPORT void PF_WINAPI HostMemFree(void* block);

PF_IMPORT std::int32_t PF_WINAPI HostTlsAlloc();
PF_IMPORT void PF_WINAPI HostTlsSet(std::int32_t slot, void* value);
PF_IMPORT void* PF_WINAPI HostTlsGet(std::int32_t slot);

PF_IMPORT std::int32_t PF_WINAPI HostBitmapCopy(HostBitmap* destination, const HostBitmap* source,
                                                std::int32_t recordSize);
PF_IMPORT std::int32_t PF_WINAPI HostBitmapPutColors(HostBitmap* bitmap, const std::uint8_t* entries,
                                                     std::int32_t count);
PF_IMPORT std::int32_t PF_WINAPI HostBitmapFree(HostBitmap* bitmap);
PF_IMPORT std::int32_t PF_WINAPI HostBitmapSetRowOrder(HostBitmap* destination, HostBitmap* bitmap,
                                                       std::int32_t recordSize, std::int32_t rowOrder);
PF_IMPORT std::int32_t PF_WINAPI HostBitmapSetPalette(HostBitmap* bitmap, void* palette);

}  // extern "C"
