#pragma once

#include <cstdint>

#include "crypto/Aes.h"
#include "crypto/Rc4.h"
#include "pdfread/streams/FilterStream.h"

namespace pdffilter {

// How the data of an encrypted stream is enciphered.
enum class StreamCipher : std::int32_t {
  None = 0,
  Rc4 = 1,
  // AES in CBC mode: a 16-byte IV first, the last block padded with the
  // number of padding bytes (1 to 16).
  Aes = 2,
};

// Deciphers the raw data of a stream object, below its decoders.
class DecryptStream final : public FilterStream {
 public:
  static constexpr std::int32_t kMaxKeySize = 32;

  // keySize: 5 to 16 bytes for RC4, 16 or 32 for AES.
  DecryptStream(PdfStream* inner, StreamCipher cipher, const std::uint8_t* key, std::int32_t keySize);

  StreamKind kind() const override { return StreamKind::Decrypt; }
  int readByte() override;
  int peekByte() override;
  std::int32_t readBlock(std::uint8_t* out, std::int32_t size) override;
  bool isBinaryData(bool) override { return inner_->isBinaryData(true); }
  // The security handler's cipher, no filter of the stream's own.
  const char* filterName() const override { return nullptr; }

 private:
  static constexpr std::int32_t kChunk = 4096;
  void restartStage() override;
  bool refill();
  // One chunk read and deciphered; false when it gave no bytes.
  bool decipherChunk();

  StreamCipher cipher_;
  std::uint8_t key_[kMaxKeySize];
  std::int32_t keySize_;
  Rc4State rc4_;
  AesKey aes_;
  std::uint8_t iv_[16] = {};
  bool started_ = false;
  bool ended_ = false;
  std::uint8_t buffer_[kChunk];
  std::int32_t pos_ = 0;
  std::int32_t end_ = 0;
};

}  // namespace pdffilter
