#pragma once

// Packs codes most significant bit first into bytes and hands them to a
// sink a block at a time.
#include <cstdint>
#include <vector>

#include "host/kit/ByteSink.h"

namespace pdffilter::host {

class BitWriter {
 public:
  static constexpr std::uint32_t kBlockSize = 64 * 1024;

  explicit BitWriter(ByteSink& sink);

  // Appends the low `length` bits of code (length at most 25).
  void put(std::uint32_t code, std::uint32_t length) {
    accumulator_ = (accumulator_ << length) | code;
    bits_ += length;
    if (bits_ >= 32) spill();
  }
  // Pads the last byte with zero bits and hands everything to the sink.
  bool finish();
  bool failed() const { return failed_; }

 private:
  void spill();
  void drain();

  ByteSink& sink_;
  std::uint64_t accumulator_ = 0;
  std::uint32_t bits_ = 0;
  std::vector<std::uint8_t> block_;
  std::uint32_t used_ = 0;
  bool failed_ = false;
};

}  // namespace pdffilter::host
