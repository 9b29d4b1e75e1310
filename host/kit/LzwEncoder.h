#pragma once

// LZW coding in the form a PDF LZWDecode filter reads with its default
// EarlyChange 1: codes of 9 to 12 bits, most significant bit first, a
// clear-table code first and whenever the table fills, the end-of-data code
// last.  Input may come in any number of pieces.
#include <cstdint>
#include <vector>

#include "host/kit/BitWriter.h"
#include "host/kit/ByteSink.h"

namespace pdffilter::host {

class LzwEncoder {
 public:
  explicit LzwEncoder(ByteSink& sink);

  void write(const std::uint8_t* data, std::size_t size);
  // Codes what is pending, the end-of-data code and the last byte; false
  // when the sink failed.
  bool finish();

 private:
  void clearTable();
  void putCode(std::uint32_t code) { bits_.put(code, width_); }
  void addString(std::uint32_t prefix, std::uint8_t byte, std::uint32_t slot);

  BitWriter bits_;
  // Open-addressed table of (prefix code, byte) -> code; an entry counts
  // only when it carries the current generation.
  struct Slot {
    std::uint32_t key;
    std::uint16_t code;
    std::uint16_t generation;
  };
  std::vector<Slot> slots_;
  std::uint16_t generation_ = 0;
  std::uint32_t nextCode_ = 0;
  std::uint32_t width_ = 9;
  std::int32_t prefix_ = -1;  // code of the pending string; -1 when none
};

}  // namespace pdffilter::host
