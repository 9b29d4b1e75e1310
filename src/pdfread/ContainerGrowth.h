#pragma once

// The block growth shared by arrays and dictionaries.
#include <cstdint>
#include <cstring>
#include <new>

namespace pdffilter {

// The capacity a block of items of this size grows to from capacity; 0 when
// the size would be out of range.
std::int32_t grownCapacity(std::int32_t capacity, std::uint32_t itemSize);

// Grows a block of items so that it holds at least length + 1 of them,
// the length items there moved into a new block; false (block unchanged)
// when the size is out of range or memory runs out.  The items are objects
// and dictionary entries, whose bytes may move as they are (nothing in
// them points into themselves): the block moves in one copy, as a Kids
// array of a large document grows many times.
// A block that lives inside its container (ownBlock) is left in place.
template <typename Item>
bool growForOneMore(Item** block, std::int32_t* capacity, std::int32_t length, const void* ownBlock = nullptr) {
  if (*capacity >= length + 1) return true;
  const std::int32_t grown = grownCapacity(*capacity, sizeof(Item));
  if (grown == 0) return false;
  void* memory = ::operator new(static_cast<std::size_t>(grown) * sizeof(Item), std::nothrow);
  if (memory == nullptr) return false;
  if (length > 0) std::memcpy(memory, static_cast<void*>(*block), static_cast<std::size_t>(length) * sizeof(Item));
  if (*block != ownBlock) ::operator delete(static_cast<void*>(*block));
  *block = static_cast<Item*>(memory);
  *capacity = grown;
  return true;
}

}  // namespace pdffilter
