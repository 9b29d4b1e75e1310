#pragma once

// The data of one stream object on its way to the file: counts the bytes
// stored and, when the save encrypts, runs them through the object's one
// RC4 keystream, or its one AES chain (after the IV that begins the stored
// data, and padded at its end), however the data is cut into pieces.
#include <cstdint>
#include <optional>

#include "base/Result.h"
#include "crypto/Aes.h"
#include "crypto/Rc4.h"
#include "pdfwrite/WriterOutput.h"

namespace pdffilter {

class StreamSink {
 public:
  explicit StreamSink(WriterOutput& output) : output_(output) {}

  WriterOutput& output() const { return output_; }
  StreamSink(WriterOutput& output, const Rc4State& cipher) : output_(output), cipher_(cipher) {}
  // AES: key of keySize bytes; a random IV is drawn, and a sink that cannot
  // have one fails every write with kFailure.
  StreamSink(WriterOutput& output, const std::uint8_t* aesKey, std::size_t keySize);

  Result write(const void* data, std::uint32_t size);
  // Ends the stored data: under AES the last block, padded (and the IV when
  // nothing was written).  Nothing to do otherwise.
  Result finish();
  // Bytes stored so far: the stream's /Length once finished.
  std::int64_t count() const { return count_; }

 private:
  Result start();

  WriterOutput& output_;
  std::optional<Rc4State> cipher_;
  std::optional<AesCbcEncryptor> aes_;
  std::uint8_t iv_[AesKey::kBlockSize] = {};
  std::uint8_t partial_[AesKey::kBlockSize] = {};
  std::uint32_t partialSize_ = 0;
  bool started_ = false;
  bool failed_ = false;
  std::int64_t count_ = 0;
};

}  // namespace pdffilter
