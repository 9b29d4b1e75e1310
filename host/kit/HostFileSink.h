#pragma once

// A sink that writes to a host file at its current position, through the
// kernel, one host write per block.
#include <cstdint>

#include "base/HostKernel.h"
#include "host/kit/ByteSink.h"

namespace pdffilter::host {

class HostFileSink : public ByteSink {
 public:
  explicit HostFileSink(HostFile file) : file_(file) {}
  bool write(const std::uint8_t* data, std::size_t size) override;
  bool failed() const { return failed_; }

 private:
  HostFile file_;
  bool failed_ = false;
};

}  // namespace pdffilter::host
