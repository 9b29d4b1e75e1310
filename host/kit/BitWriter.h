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

  // Appends the low `length` bits of code (length 1 to 25); the other bits
  // of code must be 0.
  void put(std::uint32_t code, std::uint32_t length) {
    // A 32-bit accumulator filled from the top: 64-bit shifts are slow on
    // 32-bit processors.
    if (length < free_) {
      free_ -= length;
      accumulator_ |= code << free_;
      return;
    }
    length -= free_;
    accumulator_ |= code >> length;
    spill();
    free_ = 32 - length;
    accumulator_ = length == 0 ? 0 : code << free_;
  }
  // Pads the last byte with zero bits and hands everything to the sink.
  bool finish();
  bool failed() const { return failed_; }

 private:
  void spill();
  void drain();

  ByteSink& sink_;
  std::uint32_t accumulator_ = 0;
  std::uint32_t free_ = 32;  // bits of the accumulator not yet filled
  std::vector<std::uint8_t> block_;
  std::uint32_t used_ = 0;
  bool failed_ = false;
};

}  // namespace pdffilter::host
