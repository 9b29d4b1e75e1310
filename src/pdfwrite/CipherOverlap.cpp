/*
 * Passes blocks round a ring between the calling thread and one worker. Raising toCipher_ gives a
 * filled block to the worker, and raising ciphered_ gives it back to be written, so a block has
 * one user at a time. The calling thread's three counts keep the order written, ciphered, handed
 * over, and the worker keeps its own. start comes first, then write as often as needed, then
 * drain, with the tail read before release.
 */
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
  toCipher_ = platform::makeSemaphore();
  ciphered_ = platform::makeSemaphore();
  if (toCipher_ == nullptr || ciphered_ == nullptr) {
    release();
    return false;
  }
  cipher_ = cipher;
  state_ = state;
  // Everything the worker reads is set before it is given its task.
  handedBlocks_ = cipheredBlocks_ = writtenBlocks_ = workerBlocks_ = 0;
  filled_ = 0;
  writtenBytes_ = 0;
  ending_.store(false, std::memory_order_relaxed);
  worker_ = platform::startWorker();
  if (worker_ == nullptr) {
    release();
    return false;
  }
  platform::handToWorker(worker_, cipherBlocks, this);
  return true;
}

// The worker's one task: the blocks in order as they are handed over,
// until the end is asked for.
void CipherOverlap::cipherBlocks(void* self) {
  auto* overlap = static_cast<CipherOverlap*>(self);
  for (;;) {
    platform::lowerSemaphore(overlap->toCipher_);
    if (overlap->ending_.load(std::memory_order_acquire)) return;
    overlap->cipher_(overlap->state_, overlap->blocks_[overlap->workerBlocks_ % kBlocks], kBlockSize);
    ++overlap->workerBlocks_;
    platform::raiseSemaphore(overlap->ciphered_);
  }
}

Result CipherOverlap::write(WriterOutput& output, const std::uint8_t* data, std::uint32_t size) {
  if (worker_ == nullptr) return kFailure;
  while (size > 0) {
    const std::uint32_t take = size < kBlockSize - filled_ ? size : kBlockSize - filled_;
    std::memcpy(blocks_[handedBlocks_ % kBlocks] + filled_, data, take);
    filled_ += take;
    data += take;
    size -= take;
    // A part-filled block means the input is used up. From an empty block, 600 KiB hands over two
    // blocks and leaves 88 KiB gathered.
    if (filled_ < kBlockSize) break;
    ++handedBlocks_;
    filled_ = 0;
    platform::raiseSemaphore(toCipher_);
    if (Result result = writeCiphered(output, false); result != kSuccess) return result;
  }
  return kSuccess;
}

Result CipherOverlap::writeCiphered(WriterOutput& output, bool all) {
  for (;;) {
    while (writtenBlocks_ < cipheredBlocks_) {
      Result result = output.write(blocks_[writtenBlocks_ % kBlocks], kBlockSize);
      if (result != kSuccess) return result;
      ++writtenBlocks_;
      writtenBytes_ += kBlockSize;
    }
    // Without this test, waiting for all would block on a semaphore nobody will raise.
    if (writtenBlocks_ == handedBlocks_) return kSuccess;
    // The block to fill next is the oldest not yet written when the ring
    // is full.
    if (all || handedBlocks_ - writtenBlocks_ >= kBlocks) {
      platform::lowerSemaphore(ciphered_);
    } else if (!platform::tryLowerSemaphore(ciphered_)) {
      return kSuccess;
    }
    // Each lowering stands for one block, ciphered in order, so a count is enough to tell which.
    ++cipheredBlocks_;
  }
}

Result CipherOverlap::drain(WriterOutput& output) {
  if (worker_ == nullptr) return kFailure;
  // Must precede the stop, since a worker that sees the end leaves blocks still queued unciphered.
  const Result result = writeCiphered(output, true);
  stopWorker();
  return result;
}

void CipherOverlap::stopWorker() {
  if (worker_ == nullptr) return;
  // The worker ends its block under way, then sees the end.
  ending_.store(true, std::memory_order_release);
  // Raised after the flag is set, so that a worker asleep on the semaphore wakes to see the end
  // rather than take this for a block.
  platform::raiseSemaphore(toCipher_);
  platform::stopWorker(worker_);
  worker_ = nullptr;
}

void CipherOverlap::release() {
  // Joined before the blocks (and the cipher's state, the caller's) go.
  stopWorker();
  platform::freeSemaphore(toCipher_);
  platform::freeSemaphore(ciphered_);
  toCipher_ = ciphered_ = nullptr;
  filled_ = 0;
  writtenBytes_ = 0;
  for (std::uint8_t*& block : blocks_) {
    if (block != nullptr) HostMemFree(block);
    block = nullptr;
  }
}

}  // namespace pdffilter
