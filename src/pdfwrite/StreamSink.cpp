/*
 * Passes a stream's data to the output plain, through RC4 or through AES-CBC, and counts what is
 * stored. Expected size comes first, if given, then the writes, then finish, which AES needs for
 * its padding. Ciphering happens inline or on the overlap's worker; both use the sink's one cipher
 * state, so finish can carry on inline where the worker stopped.
 */
#include "pdfwrite/StreamSink.h"

#include <cstring>

#include "base/Result.h"
#include "platform/RandomSource.h"

namespace pdffilter {

namespace {

void aesInPlace(void* state, std::uint8_t* data, std::uint32_t size) {
  static_cast<AesCbcEncryptor*>(state)->process(data, data, size);
}

void rc4InPlace(void* state, std::uint8_t* data, std::uint32_t size) {
  static_cast<Rc4State*>(state)->process(data, data, size);
}

}  // namespace

StreamSink::StreamSink(WriterOutput& output, const std::uint8_t* aesKey, std::size_t keySize) : output_(output) {
  failed_ = !platform::fillRandom(iv_, sizeof iv_);
  // Set even when no IV could be drawn: an empty aes_ means no AES, and writeInline would then
  // store plain data instead of reaching the failure in start.
  aes_.emplace(aesKey, keySize, iv_);
}

StreamSink::StreamSink(WriterOutput& output, const std::uint8_t* aesKey, std::size_t keySize,
                       const std::uint8_t iv[AesKey::kBlockSize])
    : output_(output) {
  std::memcpy(iv_, iv, sizeof iv_);
  aes_.emplace(aesKey, keySize, iv_);
}

void StreamSink::expectBytes(std::int64_t size) {
  // Once anything has been stored or gathered the sink stays inline, so the order of the bytes
  // can't change.
  if (size < CipherOverlap::kMinimumBytes || failed_ || started_ || count_ != 0 || overlap_.running()) return;
  if (aes_) {
    overlap_.start(aesInPlace, &*aes_);
  } else if (cipher_) {
    overlap_.start(rc4InPlace, &*cipher_);
  }
}

Result StreamSink::start() {
  if (failed_) return kFailure;
  started_ = true;
  Result result = output_.write(iv_, sizeof iv_);
  if (result == kSuccess) count_ += sizeof iv_;
  return result;
}

Result StreamSink::write(const void* data, std::uint32_t size) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  if (!overlap_.running()) return writeInline(in, size);
  // The IV goes out directly, ahead of the worker's output, because it is stored unciphered.
  if (aes_ && !started_) {
    if (Result result = start(); result != kSuccess) return result;
  }
  return overlap_.write(output_, in, size);
}

Result StreamSink::writeInline(const std::uint8_t* in, std::uint32_t size) {
  if (!aes_) {
    Result result = cipher_ ? output_.writeCiphered(in, size, *cipher_) : output_.write(in, size);
    if (result == kSuccess) count_ += size;
    return result;
  }
  Result result = started_ ? kSuccess : start();
  if (result != kSuccess) return result;
  // CBC takes whole blocks, so leftovers wait in partial_. Writes of 10 and then 30 bytes: 6
  // complete the first block, 16 go straight through and 8 are kept.
  if (partialSize_ > 0) {
    const std::uint32_t take = size < AesKey::kBlockSize - partialSize_ ? size : AesKey::kBlockSize - partialSize_;
    std::memcpy(partial_ + partialSize_, in, take);
    partialSize_ += take;
    in += take;
    size -= take;
    if (partialSize_ < AesKey::kBlockSize) return kSuccess;
    if ((result = output_.writeCiphered(partial_, AesKey::kBlockSize, *aes_)) != kSuccess) return result;
    count_ += AesKey::kBlockSize;
    partialSize_ = 0;
  }
  const std::uint32_t whole = size - size % AesKey::kBlockSize;
  if (whole > 0) {
    if ((result = output_.writeCiphered(in, whole, *aes_)) != kSuccess) return result;
    count_ += whole;
  }
  std::memcpy(partial_, in + whole, size - whole);
  partialSize_ = size - whole;
  return kSuccess;
}

Result StreamSink::finish() {
  if (overlap_.running()) {
    // The worker's last block out, then what was gathered after it ciphered
    // here, the chain or keystream running on where the worker left it.
    Result result = overlap_.drain(output_);
    count_ += overlap_.written();
    // The tail belongs to the overlap, so release must wait until it is written; it runs after a
    // failure too.
    if (result == kSuccess) result = writeInline(overlap_.tail(), overlap_.tailSize());
    overlap_.release();
    if (result != kSuccess) return result;
  }
  if (!aes_) return kSuccess;
  Result result = started_ ? kSuccess : start();
  if (result != kSuccess) return result;
  // Padding of 1 to 16 bytes, each its count.
  const auto pad = static_cast<std::uint8_t>(AesKey::kBlockSize - partialSize_);
  // With 8 bytes gathered, eight bytes of value 8 follow; with none, a whole block of 16s. So 40
  // bytes of data store 16 + 48 = 64.
  std::memset(partial_ + partialSize_, pad, pad);
  if ((result = output_.writeCiphered(partial_, AesKey::kBlockSize, *aes_)) != kSuccess) return result;
  count_ += AesKey::kBlockSize;
  partialSize_ = 0;
  return kSuccess;
}

}  // namespace pdffilter
