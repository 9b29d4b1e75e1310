#include "host/kit/BitWriter.h"

namespace pdffilter::host {

BitWriter::BitWriter(ByteSink& sink) : sink_(sink), block_(kBlockSize) {}

void BitWriter::spill() {
  // Four whole bytes leave the accumulator; at most 24 bits stay behind.
  if (used_ + 4 > kBlockSize) drain();
  std::uint32_t rest = bits_ - 32;
  std::uint32_t word = static_cast<std::uint32_t>(accumulator_ >> rest);
  block_[used_] = static_cast<std::uint8_t>(word >> 24);
  block_[used_ + 1] = static_cast<std::uint8_t>(word >> 16);
  block_[used_ + 2] = static_cast<std::uint8_t>(word >> 8);
  block_[used_ + 3] = static_cast<std::uint8_t>(word);
  used_ += 4;
  bits_ = rest;
  accumulator_ &= (std::uint64_t{1} << rest) - 1;
}

void BitWriter::drain() {
  if (used_ > 0 && !failed_ && !sink_.write(block_.data(), used_)) failed_ = true;
  used_ = 0;
}

bool BitWriter::finish() {
  std::uint32_t padding = (8 - bits_ % 8) % 8;
  accumulator_ <<= padding;
  bits_ += padding;
  while (bits_ > 0) {
    if (used_ == kBlockSize) drain();
    bits_ -= 8;
    block_[used_++] = static_cast<std::uint8_t>(accumulator_ >> bits_);
  }
  accumulator_ = 0;
  drain();
  return !failed_;
}

}  // namespace pdffilter::host
