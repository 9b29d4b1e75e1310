#pragma once

// The block growth shared by arrays and dictionaries.
#include <cstdint>
#include <new>
#include <utility>

namespace pdffilter {

// The capacity a block of items of this size grows to from capacity; 0 when
// the size would be out of range.
std::int32_t grownCapacity(std::int32_t capacity, std::uint32_t itemSize);

// Grows a block of items so that it holds at least length + 1 of them,
// moving the length items there into a new block; false (block unchanged)
// when the size is out of range or memory runs out.
template <typename Item>
bool growForOneMore(Item** block, std::int32_t* capacity, std::int32_t length) {
  if (*capacity >= length + 1) return true;
  const std::int32_t grown = grownCapacity(*capacity, sizeof(Item));
  if (grown == 0) return false;
  void* memory = ::operator new(static_cast<std::size_t>(grown) * sizeof(Item), std::nothrow);
  if (memory == nullptr) return false;
  auto* moved = static_cast<Item*>(memory);
  for (std::int32_t i = 0; i < length; ++i) {
    new (&moved[i]) Item(std::move((*block)[i]));
    (*block)[i].~Item();
  }
  ::operator delete(*block);
  *block = moved;
  *capacity = grown;
  return true;
}

}  // namespace pdffilter
