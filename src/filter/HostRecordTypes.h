#pragma once

// Types that appear in the host's records.  The records themselves carry
// 32-bit addresses and are only compiled into 32-bit builds.
#include <cstdint>

#include "platform/CallingConvention.h"

struct HostBitmap;

namespace pdffilter {

#if defined(PDFFILTER_BOUNDARY)
static_assert(sizeof(void*) == 4, "the host records hold 32-bit addresses");
#endif

using WideText = const char16_t*;

// Accepts rendered rows, one at a time; see the load record.
using DeliverRowsFn = std::int32_t(PF_WINAPI*)(void* info, HostBitmap* bitmap, const std::uint8_t* rows,
                                               std::int32_t flags, std::int32_t row, std::int32_t count,
                                               void* userData);
// Names the interpreter's resource folder in a 260-unit wide buffer.
using GetResourceFolderFn = std::int32_t(PF_WINAPI*)(char16_t* buffer, std::int32_t size);

// Delivery flags passed to deliverRows.
constexpr std::int32_t kDeliverAlways = 0x1 | 0x2;
constexpr std::int32_t kDeliverFirstRow = 0x4;
constexpr std::int32_t kDeliverLastRow = 0x8;

}  // namespace pdffilter
