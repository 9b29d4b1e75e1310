#include "pdfwrite/StreamSink.h"

#include <cstring>

#include "base/Result.h"
#include "platform/RandomSource.h"

namespace pdffilter {

StreamSink::StreamSink(WriterOutput& output, const std::uint8_t* aesKey, std::size_t keySize) : output_(output) {
  failed_ = !platform::fillRandom(iv_, sizeof iv_);
  aes_.emplace(aesKey, keySize, iv_);
}

Result StreamSink::start() {
  if (failed_) return kFailure;
  started_ = true;
  Result result = output_.write(iv_, sizeof iv_);
  if (result == kSuccess) count_ += sizeof iv_;
  return result;
}

Result StreamSink::write(const void* data, std::uint32_t size) {
  if (!aes_) {
    Result result = cipher_ ? output_.writeCiphered(data, size, *cipher_) : output_.write(data, size);
    if (result == kSuccess) count_ += size;
    return result;
  }
  Result result = started_ ? kSuccess : start();
  if (result != kSuccess) return result;
  const auto* in = static_cast<const std::uint8_t*>(data);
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
  if (!aes_) return kSuccess;
  Result result = started_ ? kSuccess : start();
  if (result != kSuccess) return result;
  // Padding of 1 to 16 bytes, each its count.
  const auto pad = static_cast<std::uint8_t>(AesKey::kBlockSize - partialSize_);
  std::memset(partial_ + partialSize_, pad, pad);
  if ((result = output_.writeCiphered(partial_, AesKey::kBlockSize, *aes_)) != kSuccess) return result;
  count_ += AesKey::kBlockSize;
  partialSize_ = 0;
  return kSuccess;
}

}  // namespace pdffilter
