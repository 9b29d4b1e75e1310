#pragma once

// The data of one stream object on its way to the file: counts the bytes
// stored and, when the save encrypts, runs them through the object's one
// RC4 keystream, however the data is cut into pieces.
#include <cstdint>
#include <optional>

#include "base/Result.h"
#include "crypto/Rc4.h"
#include "pdfwrite/WriterOutput.h"

namespace pdffilter {

class StreamSink {
 public:
  explicit StreamSink(WriterOutput& output) : output_(output) {}
  StreamSink(WriterOutput& output, const Rc4State& cipher) : output_(output), cipher_(cipher) {}

  Result write(const void* data, std::uint32_t size);
  // Bytes stored so far: the stream's /Length.
  std::int64_t count() const { return count_; }

 private:
  WriterOutput& output_;
  std::optional<Rc4State> cipher_;
  std::int64_t count_ = 0;
};

}  // namespace pdffilter
