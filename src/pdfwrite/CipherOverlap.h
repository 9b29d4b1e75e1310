#pragma once

// The cipher of one large stream on a worker thread, beside the rest of
// the save: the data is gathered into a ring of blocks; each full block is
// handed to the worker, which ciphers the blocks in order, in place, while
// the calling thread goes on filling the next and writes each ciphered
// block to the output (the copy into the output's buffer, the file's
// writes).  The cipher sees the same bytes in the same order as inline, so
// the stored bytes are the same.  The worker touches nothing but the blocks
// and the cipher's state, and is joined before the overlap goes, on every
// path.
#include <atomic>
#include <cstdint>

#include "base/Result.h"
#include "pdfwrite/WriterOutput.h"
#include "platform/WorkerThread.h"

namespace pdffilter {

class CipherOverlap {
 public:
  // Ciphers size bytes in place (a multiple of 16), the state running on.
  using Cipher = void (*)(void* state, std::uint8_t* data, std::uint32_t size);

  static constexpr std::uint32_t kBlockSize = 256 * 1024;
  // Enough for the worker and the calling thread to run at their own pace,
  // one block's write taking longer than its cipher and the next shorter.
  static constexpr std::uint32_t kBlocks = 4;
  // What a stream stores at least for the worker to pay for its start: a
  // small page ciphers inline.
  static constexpr std::int64_t kMinimumBytes = 4 * std::int64_t{kBlockSize};

  CipherOverlap() = default;
  CipherOverlap(const CipherOverlap&) = delete;
  CipherOverlap& operator=(const CipherOverlap&) = delete;
  ~CipherOverlap() { release(); }

  // Takes the blocks and starts the worker; false (and nothing held) when
  // either cannot be had, and the caller then ciphers inline.
  bool start(Cipher cipher, void* state);
  bool running() const { return worker_ != nullptr; }

  // Gathers the data; each full block is ciphered by the worker and then
  // written to the output, in order.
  Result write(WriterOutput& output, const std::uint8_t* data, std::uint32_t size);
  // Waits for the worker, writes the blocks it ciphered and stops it.  The
  // data gathered after the last full block, less than a block, is left
  // unciphered for the caller (tail, tailSize) until release.
  Result drain(WriterOutput& output);
  const std::uint8_t* tail() const { return blocks_[handedBlocks_ % kBlocks]; }
  std::uint32_t tailSize() const { return filled_; }
  // Bytes written to the output since the start (until release).
  std::int64_t written() const { return writtenBytes_; }
  // Stops the worker (after the block under way) and frees the blocks.
  void release();

 private:
  static void cipherBlocks(void* self);
  // Writes the blocks known to be ciphered, and those that turn out to be
  // so without waiting; waits for the oldest when the ring is full, and
  // for all of them when `all`.
  Result writeCiphered(WriterOutput& output, bool all);
  void stopWorker();

  platform::WorkerThread* worker_ = nullptr;
  // Raised for each block handed over, and once for the end.
  platform::Semaphore* toCipher_ = nullptr;
  // Raised by the worker for each block ciphered.
  platform::Semaphore* ciphered_ = nullptr;
  std::atomic<bool> ending_{false};
  Cipher cipher_ = nullptr;
  void* state_ = nullptr;
  std::uint8_t* blocks_[kBlocks] = {};
  // Blocks since the start, the calling thread's counts: handed over,
  // known to be ciphered, written.  Block n lies in blocks_[n % kBlocks].
  std::uint32_t handedBlocks_ = 0;
  std::uint32_t cipheredBlocks_ = 0;
  std::uint32_t writtenBlocks_ = 0;
  // The worker's own count of blocks ciphered.
  std::uint32_t workerBlocks_ = 0;
  // Bytes in the block being filled.
  std::uint32_t filled_ = 0;
  std::int64_t writtenBytes_ = 0;
};

}  // namespace pdffilter
