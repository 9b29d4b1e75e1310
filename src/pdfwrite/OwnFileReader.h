#pragma once

// Reads back what a file of the writer's own layout says about itself: the
// writer block, the latest Pages object's page list and the last
// startxref.  Nothing here parses PDF: every value sits at a fixed place.
// Each read restores the file position it found.
#include <cstdint>

#include "base/GrowableArray.h"
#include "base/HostKernel.h"

namespace pdffilter {

// The layout's limits: page list entries "%d 0 R " of at most 10 bytes, a
// Pages object whose count the reader finds by its digits, 32-bit offsets.
constexpr std::int32_t kMaxPages = 9999;
constexpr std::int32_t kMaxPageObject = 99999;

// The header and tag line, then the recorded length against the real one:
// 1 and the length, -7 when a read fails, -727 for a file that is not the
// writer's own or was changed since it last wrote it.
std::int32_t verifyOwnFile(HostFile file, std::int32_t* length);

// The latest Pages object's page count and page object numbers, in page
// order, and where that object begins.  1; -7 a read failed; -1 no memory
// for the list's bytes; 0 the list cannot grow; -727 a Pages object that
// does not fit the layout or the file (length as verifyOwnFile measured).
std::int32_t readPageList(HostFile file, std::int32_t length, std::int32_t* pagesOffset, std::int32_t* pageCount,
                          GrowableArray<std::int32_t>& pageObjects);

// The number after the last "startxref": 1, -7, or -727 when the file's
// last bytes hold none that points into the file.
std::int32_t readPreviousXref(HostFile file, std::int32_t length, std::int32_t* previousXref);

// The writer block's lastGroupBase and objectCount (the latest /Size).
std::int32_t readLastGroupBase(HostFile file, std::int32_t* lastGroupBase);
std::int32_t readSize(HostFile file, std::int32_t* size);

// The 16 field bytes of the writer block as they stand (to put them back).
std::int32_t readBlockFields(HostFile file, std::uint8_t fields[16]);

// Reads count bytes at an offset and returns to the position before; 1 or
// -7 (fewer bytes than asked count as a failed read).
std::int32_t readAt(HostFile file, std::int32_t offset, void* buffer, std::int32_t count);

}  // namespace pdffilter
