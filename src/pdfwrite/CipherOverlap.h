#pragma once

// The cipher of one large stream on a worker thread, beside the rest of
// the save: the data is gathered into one block while the worker ciphers
// the block before it in place, and that block goes to the output (the
// copy into the output's buffer, the file's writes) while the worker
// ciphers the next.  The cipher sees the same bytes in the same order as
// inline, so the stored bytes are the same.  The worker touches nothing
// but the blocks and the cipher's state, and is joined before the overlap
// goes, on every path.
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
  // Waits for the worker, writes the block it ciphered and stops it.  The
  // data gathered since, less than a block, is left unciphered for the
  // caller (tail, tailSize) until release.
  Result drain(WriterOutput& output);
  const std::uint8_t* tail() const { return blocks_[filling_]; }
  std::uint32_t tailSize() const { return filled_; }
  // Bytes written to the output since the start (until release).
  std::int64_t written() const { return written_; }
  // Stops the worker (waiting for a block under way) and frees the blocks.
  void release();

 private:
  static void cipherBlock(void* self);

  platform::WorkerThread* worker_ = nullptr;
  Cipher cipher_ = nullptr;
  void* state_ = nullptr;
  std::uint8_t* blocks_[2] = {};
  std::uint32_t filling_ = 0;
  std::uint32_t filled_ = 0;
  // The block with the worker, or ciphered and not yet written, while
  // handedOver_; the owner changes neither until it has waited.
  std::uint32_t handed_ = 0;
  bool handedOver_ = false;
  std::int64_t written_ = 0;
};

}  // namespace pdffilter
