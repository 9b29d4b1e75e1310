#include "host/kit/LzwEncoder.h"

namespace pdffilter::host {

namespace {

constexpr std::uint32_t kClearCode = 256;
constexpr std::uint32_t kEndCode = 257;
constexpr std::uint32_t kFirstCode = 258;
constexpr std::uint32_t kMaxWidth = 12;
// The table is cleared when its next code would reach this, before a
// decoder one code behind could need a 13th bit.
constexpr std::uint32_t kTableLimit = 4094;
constexpr std::uint32_t kSlotCount = 1u << 13;  // twice the table, a power of two

inline std::uint32_t slotOf(std::uint32_t key) { return (key * 2654435761u) >> (32 - 13); }

}  // namespace

LzwEncoder::LzwEncoder(ByteSink& sink) : bits_(sink), slots_(kSlotCount, Slot{0, 0, 0}) {
  generation_ = 1;
  nextCode_ = kFirstCode;
  putCode(kClearCode);
}

void LzwEncoder::clearTable() {
  putCode(kClearCode);
  width_ = 9;
  nextCode_ = kFirstCode;
  if (++generation_ == 0) {
    for (Slot& slot : slots_) slot.generation = 0;
    generation_ = 1;
  }
}

void LzwEncoder::addString(std::uint32_t prefix, std::uint8_t byte, std::uint32_t slot) {
  slots_[slot] = Slot{(prefix << 8) | byte, static_cast<std::uint16_t>(nextCode_), generation_};
  ++nextCode_;
  // One code early: the width grows as soon as the next code no longer
  // fits the current one.
  if (nextCode_ == (1u << width_) && width_ < kMaxWidth) ++width_;
  if (nextCode_ == kTableLimit) clearTable();
}

void LzwEncoder::write(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  if (prefix_ < 0) {
    if (size == 0) return;
    prefix_ = data[0];
    i = 1;
  }
  std::uint32_t prefix = static_cast<std::uint32_t>(prefix_);
  for (; i < size; ++i) {
    std::uint8_t byte = data[i];
    std::uint32_t key = (prefix << 8) | byte;
    std::uint32_t slot = slotOf(key);
    for (;;) {
      const Slot& s = slots_[slot];
      if (s.generation != generation_) break;
      if (s.key == key) break;
      slot = (slot + 1) & (kSlotCount - 1);
    }
    if (slots_[slot].generation == generation_) {
      prefix = slots_[slot].code;
      continue;
    }
    putCode(prefix);
    addString(prefix, byte, slot);
    prefix = byte;
  }
  prefix_ = static_cast<std::int32_t>(prefix);
}

bool LzwEncoder::finish() {
  if (prefix_ >= 0) {
    putCode(static_cast<std::uint32_t>(prefix_));
    // The decoder adds a string for this code before it reads the next,
    // and may widen its codes for that.
    if (nextCode_ + 1 == (1u << width_) && width_ < kMaxWidth) ++width_;
    prefix_ = -1;
  }
  putCode(kEndCode);
  return bits_.finish();
}

}  // namespace pdffilter::host
