#pragma once

// Removes one page from a file the writer made: an appended section with a
// Pages object that leaves the page out and a cross-reference section that
// frees its page object.  The file's bytes before it stay as they are.
#include <cstdint>

#include "base/Result.h"

namespace pdffilter {

// pageNumber is 1-based; one outside the file's pages deletes the last.
// kCannotCreate the file cannot be opened, or another writer held it past
// the lock's wait; kReadFailed a read failed;
// kNotOwnFile not the writer's own file, or changed since; kBadRequest the
// only page, or a section the file cannot hold; kOutOfMemory or kFailure
// memory for the page list; kShortWrite a short write, in which case the
// file is cut back to what it was.
Result deletePage(const char16_t* fileName, std::int32_t pageNumber);

}  // namespace pdffilter
