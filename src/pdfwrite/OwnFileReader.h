#pragma once

// Reads back what a file of the writer's own layout says about itself: the
// writer block, the latest Pages object's page list and the last
// startxref.  Nothing here parses PDF: every value sits at a fixed place.
// Each read restores the file position it found.
#include <cstdint>

#include "base/GrowableArray.h"
#include "base/HostKernel.h"
#include "base/Result.h"
#include "pdfwrite/WriterBlock.h"

namespace pdffilter {

// The layout's limits: page list entries "%d 0 R " of at most
// kPageEntryWidth bytes, a Pages object whose count the reader finds by its
// digits, 32-bit offsets.
constexpr std::int32_t kPageEntryWidth = 10;
constexpr std::int32_t kMaxPages = 9999;
constexpr std::int32_t kMaxPageObject = 99999;

// The header and tag line, then the recorded length against the real one,
// which is handed out: kReadFailed when a read fails, kFileTooLarge past
// what the host's positions reach (hostFileLength), kNotOwnFile for a file
// that is not the writer's own or was changed since it last wrote it.
Result verifyOwnFile(HostFile file, std::int32_t* length);

// The latest Pages object's page count and page object numbers, in page
// order, and where that object begins.  kReadFailed a read failed;
// kOutOfMemory no memory for the list's bytes; kFailure the list cannot
// grow; kNotOwnFile a Pages object that does not fit the layout or the file
// (length as verifyOwnFile measured).
Result readPageList(HostFile file, std::int32_t length, std::int32_t* pagesOffset, std::int32_t* pageCount,
                    GrowableArray<std::int32_t>& pageObjects);

// The number after the last "startxref": kReadFailed, or kNotOwnFile when
// the file's last bytes hold none that points into the file.
Result readPreviousXref(HostFile file, std::int32_t length, std::int32_t* previousXref);

// The writer block's lastGroupBase and objectCount (the latest /Size).
Result readLastGroupBase(HostFile file, std::int32_t* lastGroupBase);
Result readSize(HostFile file, std::int32_t* size);

// The field bytes of the writer block as they stand (to put them back).
Result readBlockFields(HostFile file, std::uint8_t fields[WriterBlock::kFieldsSize]);

// The file's length through the host's file operations, the position left
// as it was.  Their positions are 32-bit: a file they read but cannot
// measure is 2 GiB or longer, kFileTooLarge, refused before anything is
// written to it; kReadFailed when the file cannot be read.
Result hostFileLength(HostFile file, std::int32_t* length);

// Reads count bytes at an offset and returns to the position before;
// kReadFailed also for fewer bytes than asked.
Result readAt(HostFile file, std::int32_t offset, void* buffer, std::int32_t count);

}  // namespace pdffilter
