#pragma once

// Controls of the host kit's kernel that a host (and the tests) use beside
// the kernel operations: host-managed files and fault injection.
#include <cstddef>
#include <cstdint>

#include "platform/CallingConvention.h"

struct HostBitmap;

extern "C" {

// Makes a host-managed file: opening the bare name gives a handle to these
// bytes (copied).  With unknownLength the kernel reports 0x7FFFFFFF as its
// length.  Registering a name again replaces the file.
PF_EXPORT void hostKernelRegisterFile(const char16_t* bareName, const std::uint8_t* data, std::size_t size,
                                      bool unknownLength);
PF_EXPORT void hostKernelForgetFiles();

// Every write after this many more bytes takes fewer bytes than it was
// given; a negative count turns the fault off.
PF_EXPORT void hostKernelFailWritesAfter(std::int64_t bytes);
// Host-managed files cannot grow past this many bytes (negative: no
// limit): a write takes what fits, as a file-size limit or a full disk
// lets it, while writes within the file go on working.
PF_EXPORT void hostKernelLimitManagedFiles(std::int64_t bytes);
// Every read after this many more bytes fails with -1; negative turns it off.
PF_EXPORT void hostKernelFailReadsAfter(std::int64_t bytes);
// Memory allocations fail after this many more succeed; negative: never.
PF_EXPORT void hostKernelFailAllocationsAfter(std::int64_t count);

// Every file write waits this long first (0: not at all), which widens the
// moments in which a test can stop a process in the middle of a save.
PF_EXPORT void hostKernelDelayWrites(std::int32_t microseconds);

// Number of file handles currently open (for leak checks).
PF_EXPORT std::int32_t hostKernelOpenFiles();

// Bitmaps: the kit allocates pixels and colour table.
PF_EXPORT bool hostBitmapCreate(HostBitmap* bitmap, std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel,
                                std::int32_t rowOrder);
PF_EXPORT void hostBitmapRelease(HostBitmap* bitmap);

}  // extern "C"
