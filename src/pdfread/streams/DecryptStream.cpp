/*
 * Deciphers an inner stream with RC4 or AES-CBC, or passes it through unchanged. The reading
 * methods hand out bytes of one buffer between pos_ and end_; when these meet, refill has the next
 * chunk deciphered in place. RC4 state and the CBC chaining block carry over between chunks, so
 * data must be taken in order from the start or after a restart.
 */
#include "pdfread/streams/DecryptStream.h"

#include <algorithm>
#include <cstring>

namespace pdffilter {

namespace {

const std::uint8_t kNoKey[DecryptStream::kMaxKeySize] = {};

bool aesKeySize(std::int32_t size) { return size == 16 || size == 32; }

}  // namespace

// An AES key of another size than 16 or 32 bytes switches to no cipher. aes_ is built regardless,
// so it then gets kNoKey, as a shorter key would be read past its end.
DecryptStream::DecryptStream(PdfStream* inner, StreamCipher cipher, const std::uint8_t* key, std::int32_t keySize)
    : FilterStream(inner),
      cipher_(cipher == StreamCipher::Aes && !aesKeySize(keySize) ? StreamCipher::None : cipher),
      keySize_(std::clamp(keySize, 1, kMaxKeySize)),
      rc4_(key, static_cast<std::size_t>(keySize_)),
      aes_(cipher_ == StreamCipher::Aes ? key : kNoKey, keySize_ == 32 ? 32 : 16) {
  std::memcpy(key_, key, static_cast<std::size_t>(keySize_));
}

// RC4 state moves on with the data, so it is rebuilt from the saved key; clearing started_ makes
// AES read its IV again.
void DecryptStream::restartStage() {
  rc4_ = Rc4State(key_, static_cast<std::size_t>(keySize_));
  started_ = ended_ = false;
  pos_ = end_ = 0;
}

bool DecryptStream::refill() {
  pos_ = end_ = 0;
  while (!ended_) {
    if (decipherChunk()) return true;
  }
  endData(StreamStatus::EndOfData);
  return false;
}

bool DecryptStream::decipherChunk() {
  const std::int32_t got = inner_->readBlock(buffer_, kChunk);
  // When the data fills the chunk exactly, only the peek shows that it is the last and that its
  // padding must go.
  const bool last = got < kChunk || inner_->peekByte() < 0;
  if (last) ended_ = true;
  if (cipher_ == StreamCipher::Rc4) {
    rc4_.process(buffer_, buffer_, static_cast<std::size_t>(got));
    end_ = got;
    return got > 0;
  }
  if (cipher_ == StreamCipher::None) {
    end_ = got;
    return got > 0;
  }
  std::int32_t from = 0;
  if (!started_) {
    // Data shorter than the IV deciphers to nothing.
    if (got < 16) {
      ended_ = true;
      return false;
    }
    std::memcpy(iv_, buffer_, 16);
    started_ = true;
    from = 16;
  }
  // A chunk is a whole number of blocks until the last, whose broken tail
  // is dropped.
  std::int32_t size = (got - from) / 16 * 16;
  if (size > 0) {
    // Deciphering in place overwrites the last ciphertext block, which the next chunk needs as its
    // IV.
    std::uint8_t nextIv[16];
    std::memcpy(nextIv, buffer_ + from + size - 16, 16);
    // Whole blocks by construction, so the cipher takes them all.
    (void)aesCbcDecrypt(aes_, iv_, buffer_ + from, static_cast<std::size_t>(size), buffer_ + from);
    std::memcpy(iv_, nextIv, 16);
  }
  pos_ = from;
  end_ = from + size;
  if (last && size > 0) {
    // The padding is taken off only when it is well formed.
    const std::uint8_t padding = buffer_[end_ - 1];
    // A block ending 3, 3, 3 loses three bytes, one ending 2, 3, 3 none; a padding of 16 removes
    // the whole block.
    if (padding >= 1 && padding <= 16) {
      bool wellFormed = true;
      for (std::int32_t k = end_ - padding; k < end_; ++k) wellFormed = wellFormed && buffer_[k] == padding;
      if (wellFormed) end_ -= padding;
    }
  }
  return pos_ < end_;
}

int DecryptStream::readByte() {
  if (pos_ == end_ && !refill()) return -1;
  return buffer_[pos_++];
}

// Returns fewer than size bytes only when the data ends.
std::int32_t DecryptStream::readBlock(std::uint8_t* out, std::int32_t size) {
  std::int32_t count = 0;
  while (count < size && (pos_ < end_ || refill())) {
    std::int32_t run = std::min(end_ - pos_, size - count);
    std::memcpy(out + count, buffer_ + pos_, static_cast<std::size_t>(run));
    pos_ += run;
    count += run;
  }
  return count;
}

int DecryptStream::peekByte() {
  if (pos_ == end_ && !refill()) return -1;
  return buffer_[pos_];
}

}  // namespace pdffilter
