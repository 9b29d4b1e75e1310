#pragma once

// Removes one page from a file the writer made: an appended section with a
// Pages object that leaves the page out and a cross-reference section that
// frees its page object.  The file's bytes before it stay as they are.
#include <cstdint>

namespace pdffilter {

// pageNumber is 1-based; one outside the file's pages deletes the last.
// 1; -14 the file cannot be opened; -7 a read failed; -727 not the
// writer's own file, or changed since; -13 the only page, or a section the
// file cannot hold; -1 or 0 memory for the page list; -5 a short write, in
// which case the file is cut back to what it was.
std::int32_t deletePage(const char16_t* fileName, std::int32_t pageNumber);

}  // namespace pdffilter
