#pragma once

// The data of one stream object on its way to the file: counts the bytes
// stored and, when the save encrypts, runs them through the object's one
// RC4 keystream, or its one AES chain (after the IV that begins the stored
// data, and padded at its end), however the data is cut into pieces.  A
// large encrypted stream may have its cipher run on a worker thread beside
// the rest of the save (expectBytes); the bytes stored are the same.
#include <cstdint>
#include <optional>

#include "base/Result.h"
#include "crypto/Aes.h"
#include "crypto/Rc4.h"
#include "pdfwrite/CipherOverlap.h"
#include "pdfwrite/WriterOutput.h"

namespace pdffilter {

class StreamSink {
 public:
  explicit StreamSink(WriterOutput& output) : output_(output) {}
  StreamSink(WriterOutput& output, const Rc4State& cipher) : output_(output), cipher_(cipher) {}
  // AES: key of keySize bytes; a random IV is drawn, and a sink that cannot
  // have one fails every write with kFailure.
  StreamSink(WriterOutput& output, const std::uint8_t* aesKey, std::size_t keySize);
  // AES after the IV given.
  StreamSink(WriterOutput& output, const std::uint8_t* aesKey, std::size_t keySize,
             const std::uint8_t iv[AesKey::kBlockSize]);
  // The cipher's state is the sink's own, and the worker's while it runs.
  StreamSink(const StreamSink&) = delete;
  StreamSink& operator=(const StreamSink&) = delete;

  WriterOutput& output() const { return output_; }

  // Before the first write: the stream is to store about size bytes.  An
  // encrypted one of at least CipherOverlap::kMinimumBytes has its cipher
  // run on a worker thread, when the system gives one, until finish (or
  // the sink's end, on a path that breaks off).
  void expectBytes(std::int64_t size);
  bool overlapping() const { return overlap_.running(); }

  Result write(const void* data, std::uint32_t size);
  // Ends the stored data: under AES the last block, padded (and the IV when
  // nothing was written); the worker, if any, has ended when it returns.
  // Nothing else to do otherwise.
  Result finish();
  // Bytes stored so far: the stream's /Length once finished.
  std::int64_t count() const { return count_ + overlap_.written(); }

 private:
  Result start();
  Result writeInline(const std::uint8_t* data, std::uint32_t size);

  WriterOutput& output_;
  std::optional<Rc4State> cipher_;
  std::optional<AesCbcEncryptor> aes_;
  std::uint8_t iv_[AesKey::kBlockSize] = {};
  std::uint8_t partial_[AesKey::kBlockSize] = {};
  std::uint32_t partialSize_ = 0;
  bool started_ = false;
  bool failed_ = false;
  std::int64_t count_ = 0;
  // Last, so that the worker is joined before the cipher's state goes.
  CipherOverlap overlap_;
};

}  // namespace pdffilter
