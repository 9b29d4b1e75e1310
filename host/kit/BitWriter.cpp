/*
 * Collects 32-bit groups, high byte first, in a block that goes to the sink when full and at
 * finish().
 */
#include "host/kit/BitWriter.h"

namespace pdffilter::host {

BitWriter::BitWriter(ByteSink& sink) : sink_(sink), block_(kBlockSize) {}

void BitWriter::spill() {
  if (used_ + 4 > kBlockSize) drain();
  block_[used_] = static_cast<std::uint8_t>(accumulator_ >> 24);
  block_[used_ + 1] = static_cast<std::uint8_t>(accumulator_ >> 16);
  block_[used_ + 2] = static_cast<std::uint8_t>(accumulator_ >> 8);
  block_[used_ + 3] = static_cast<std::uint8_t>(accumulator_);
  used_ += 4;
}

void BitWriter::drain() {
  // After one failed write the sink is not called again, yet used_ still returns to 0 so later
  // bits have room.
  if (used_ > 0 && !failed_ && !sink_.write(block_.data(), used_)) failed_ = true;
  used_ = 0;
}

bool BitWriter::finish() {
  // The filled bits in whole bytes, the last one padded with zero bits.
  const std::uint32_t bytes = (32 - free_ + 7) / 8;
  // With 13 bits filled, free_ is 19 and two bytes go out.
  for (std::uint32_t i = 0; i < bytes; ++i) {
    if (used_ == kBlockSize) drain();
    block_[used_++] = static_cast<std::uint8_t>(accumulator_ >> (24 - 8 * i));
  }
  accumulator_ = 0;
  free_ = 32;
  drain();
  return !failed_;
}

}  // namespace pdffilter::host
