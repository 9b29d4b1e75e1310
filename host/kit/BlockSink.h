#pragma once

// A sink that fills a caller's block of fixed capacity; a write that does
// not fit fails and leaves the sink failed.
#include <cstddef>
#include <cstdint>

#include "host/kit/ByteSink.h"

namespace pdffilter::host {

class BlockSink : public ByteSink {
 public:
  BlockSink(std::uint8_t* block, std::size_t capacity) : block_(block), capacity_(capacity) {}
  bool write(const std::uint8_t* data, std::size_t size) override;
  std::size_t length() const { return length_; }
  bool overflowed() const { return overflowed_; }

 private:
  std::uint8_t* block_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool overflowed_ = false;
};

}  // namespace pdffilter::host
