#include "pdfwrite/CipherOverlap.h"

#include <cstring>

#include "base/HostKernel.h"

namespace pdffilter {

bool CipherOverlap::start(Cipher cipher, void* state) {
  release();
  for (std::uint8_t*& block : blocks_) {
    block = static_cast<std::uint8_t*>(HostMemAlloc(kBlockSize));
    if (block == nullptr) {
      release();
      return false;
    }
  }
  worker_ = platform::startWorker();
  if (worker_ == nullptr) {
    release();
    return false;
  }
  cipher_ = cipher;
  state_ = state;
  filling_ = 0;
  filled_ = 0;
  handedOver_ = false;
  written_ = 0;
  return true;
}

void CipherOverlap::cipherBlock(void* self) {
  auto* overlap = static_cast<CipherOverlap*>(self);
  overlap->cipher_(overlap->state_, overlap->blocks_[overlap->handed_], kBlockSize);
}

Result CipherOverlap::write(WriterOutput& output, const std::uint8_t* data, std::uint32_t size) {
  if (worker_ == nullptr) return kFailure;
  while (size > 0) {
    const std::uint32_t take = size < kBlockSize - filled_ ? size : kBlockSize - filled_;
    std::memcpy(blocks_[filling_] + filled_, data, take);
    filled_ += take;
    data += take;
    size -= take;
    if (filled_ < kBlockSize) break;
    // The block just filled goes to the worker; the one it ciphered before
    // is written meanwhile, and then filled again.
    const bool earlier = handedOver_;
    const std::uint32_t previous = handed_;
    if (earlier) platform::waitForWorker(worker_);
    handed_ = filling_;
    handedOver_ = true;
    platform::handToWorker(worker_, cipherBlock, this);
    filling_ = 1 - filling_;
    filled_ = 0;
    if (earlier) {
      if (Result result = output.write(blocks_[previous], kBlockSize); result != kSuccess) return result;
      written_ += kBlockSize;
    }
  }
  return kSuccess;
}

Result CipherOverlap::drain(WriterOutput& output) {
  if (worker_ == nullptr) return kFailure;
  Result result = kSuccess;
  if (handedOver_) {
    platform::waitForWorker(worker_);
    handedOver_ = false;
    result = output.write(blocks_[handed_], kBlockSize);
    if (result == kSuccess) written_ += kBlockSize;
  }
  platform::stopWorker(worker_);
  worker_ = nullptr;
  return result;
}

void CipherOverlap::release() {
  // Joined before the blocks (and the cipher's state, the caller's) go.
  platform::stopWorker(worker_);
  worker_ = nullptr;
  handedOver_ = false;
  filled_ = 0;
  written_ = 0;
  for (std::uint8_t*& block : blocks_) {
    if (block != nullptr) HostMemFree(block);
    block = nullptr;
  }
}

}  // namespace pdffilter
