#pragma once

// A sink that gathers everything in a growing buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/kit/ByteSink.h"

namespace pdffilter::host {

class MemorySink : public ByteSink {
 public:
  bool write(const std::uint8_t* data, std::size_t size) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace pdffilter::host
