#pragma once

// The block growth shared by arrays and dictionaries.
#include <cstdint>

namespace pdffilter {

// Grows a raw block of items so that it holds at least length + 1 of them;
// false (block unchanged) when the size is out of range or memory runs out.
bool growForOneMore(void** block, std::int32_t* capacity, std::int32_t length, std::uint32_t itemSize);

}  // namespace pdffilter
