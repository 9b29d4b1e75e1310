/*
 * Gathers writes in one buffer and hands them to the host file in blocks. base_ is the file offset
 * of the first buffered byte, so base_ + pending_ is the write position, and between successful
 * calls the host's own position rests at base_. attach must come first, and calls that move, patch
 * or measure the file flush beforehand so that the two positions agree. A host call that falls
 * short sets failed_, which stops further writing until the next attach.
 */
#include "pdfwrite/WriterOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/Result.h"
#include "crypto/Aes.h"
#include "crypto/Rc4.h"

namespace pdffilter {

WriterOutput::~WriterOutput() {
  close();
  if (buffer_ != nullptr) HostMemFree(buffer_);
}

Result WriterOutput::attach(HostFile file) {
  file_ = file;
  pending_ = 0;
  failed_ = false;
  if (buffer_ == nullptr) {
    buffer_ = static_cast<std::uint8_t*>(HostMemAlloc(kBufferSize));
    if (buffer_ == nullptr) return kOutOfMemory;
  }
  // Seeking by zero only asks for the current position, which becomes the offset of buffer_[0].
  std::int32_t at = HostFileSeek(file_, 0, kSeekCurrent);
  if (at < 0) return fail();
  base_ = at;
  return kSuccess;
}

void WriterOutput::close() {
  if (file_ == kNoHostFile) return;
  // After a failure the pending bytes are dropped. The result of this flush is not passed on, so a
  // caller that must know calls flush first. The buffer is kept for another attach.
  if (!failed_) flush();
  HostFileClose(file_);
  file_ = kNoHostFile;
  pending_ = 0;
  guardSize_ = 0;
}

void WriterOutput::setTailGuard(const char* text, std::uint32_t size) {
  if (size > kMaxGuardSize) size = kMaxGuardSize;
  std::memcpy(guard_, text, size);
  guardSize_ = size;
}

// Emptying the buffer here keeps bytes that follow a gap from ever reaching the file.
Result WriterOutput::fail() {
  failed_ = true;
  pending_ = 0;
  return kShortWrite;
}

Result WriterOutput::flush() { return flushBlock(0); }

Result WriterOutput::flushBlock(std::uint32_t holdBack) {
  if (failed_ || file_ == kNoHostFile) return kShortWrite;
  if (pending_ == 0) return kSuccess;
  if (guardSize_ == 0) {
    const auto count = static_cast<std::int32_t>(pending_);
    if (HostFileWrite(file_, buffer_, count) != count) return fail();
    base_ += pending_;
    pending_ = 0;
    return kSuccess;
  }
  // The guard goes first, behind where the block will end, then the block
  // over the guard before it.
  if (holdBack > pending_) holdBack = pending_;
  // With base_ 1000, 500 bytes pending and a guard of 6 held back, data is 494: the guard lands at
  // 1494 and the block fills 1000 to 1493. The 6 bytes kept then start the next block at 1494,
  // exactly over that guard.
  const std::uint32_t data = pending_ - holdBack;
  if (data == 0) return kSuccess;
  const std::int64_t end = base_ + data;
  const auto guard = static_cast<std::int32_t>(guardSize_);
  if (end + guardSize_ > kMaxFileSize || HostFileSeek(file_, static_cast<std::int32_t>(end), kSeekStart) != end ||
      HostFileWrite(file_, guard_, guard) != guard ||
      HostFileSeek(file_, static_cast<std::int32_t>(base_), kSeekStart) != base_ ||
      HostFileWrite(file_, buffer_, static_cast<std::int32_t>(data)) != static_cast<std::int32_t>(data)) {
    return fail();
  }
  base_ = end;
  std::memmove(buffer_, buffer_ + data, holdBack);
  pending_ = holdBack;
  return kSuccess;
}

Result WriterOutput::endTailGuard() {
  Result result = kSuccess;
  // With 100 bytes pending and a guard of 6, 94 go out and 6 stay. With no more pending than the
  // guard's size nothing is written here.
  if (guardSize_ > 0 && pending_ > guardSize_) result = flushBlock(guardSize_);
  guardSize_ = 0;
  return result;
}

// Room for up to `wanted` more bytes in the buffer, flushing it when full;
// 0 after a failure.
std::uint32_t WriterOutput::reserve(std::uint32_t wanted) {
  // A guarded flush keeps guardSize_ bytes, so the room afterwards is slightly less than the whole
  // buffer and callers must loop.
  if (pending_ == kBufferSize && flushBlock(guardSize_) != kSuccess) return 0;
  std::uint32_t room = kBufferSize - pending_;
  return wanted < room ? wanted : room;
}

Result WriterOutput::write(const void* data, std::uint32_t size) { return copyIn(data, size, nullptr); }

Result WriterOutput::writeCiphered(const void* data, std::uint32_t size, Rc4State& cipher) {
  return copyIn(data, size, &cipher);
}

Result WriterOutput::writeCiphered(const void* data, std::uint32_t size, AesCbcEncryptor& cipher) {
  return copyInBlocks(data, size, cipher);
}

// As copyIn, in pieces of whole cipher blocks: a buffer with less room than
// a block is handed out first.
Result WriterOutput::copyInBlocks(const void* data, std::uint32_t size, AesCbcEncryptor& cipher) {
  if (failed_ || file_ == kNoHostFile || size % AesKey::kBlockSize != 0) return kShortWrite;
  if (base_ + pending_ + size > kMaxFileSize) return fail();
  const auto* in = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    if (kBufferSize - pending_ < AesKey::kBlockSize && flushBlock(guardSize_) != kSuccess) return kShortWrite;
    std::uint32_t n = reserve(size);
    // Held-back bytes can leave an uneven room: with 6 kept, 65530 bytes are free and 65520 are
    // used. The 10 left over are too few for a block, so the next round flushes first.
    n -= n % AesKey::kBlockSize;
    if (n == 0) return kShortWrite;
    cipher.process(in, buffer_ + pending_, n);
    pending_ += n;
    in += n;
    size -= n;
  }
  return kSuccess;
}

// Copies into the buffer block by block, through the cipher when one is
// given, so that the stored bytes are ciphered as they are buffered.
Result WriterOutput::copyIn(const void* data, std::uint32_t size, Rc4State* cipher) {
  if (failed_ || file_ == kNoHostFile) return kShortWrite;
  // base_ is 64 bits wide, so the sum cannot wrap before it is compared.
  if (base_ + pending_ + size > kMaxFileSize) return fail();
  const auto* in = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    std::uint32_t n = reserve(size);
    if (n == 0) return kShortWrite;
    if (cipher != nullptr) {
      cipher->process(in, buffer_ + pending_, n);
    } else {
      std::memcpy(buffer_ + pending_, in, n);
    }
    pending_ += n;
    in += n;
    size -= n;
  }
  return kSuccess;
}

Result WriterOutput::print(const char* format, ...) {
  char text[512];
  std::va_list args;
  va_start(args, format);
  int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The writer's texts are short and fixed; a cut one would corrupt the file.
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) return kFailure;
  return write(text, static_cast<std::uint32_t>(length));
}

Result WriterOutput::seek(std::int32_t offset, std::int32_t origin) {
  // The flush also brings the host's position to base_, which an offset relative to the current
  // position counts from.
  if (flush() != kSuccess) return kShortWrite;
  std::int32_t at = HostFileSeek(file_, offset, origin);
  if (at < 0) return fail();
  base_ = at;
  return kSuccess;
}

Result WriterOutput::writeAt(std::int32_t offset, const void* data, std::uint32_t size) {
  if (flush() != kSuccess) return kShortWrite;
  // After the flush nothing is pending, so base_ alone is the position to return to. The patch
  // itself bypasses the buffer.
  std::int64_t back = base_;
  if (offset < 0 || offset + std::int64_t{size} > kMaxFileSize) return fail();
  if (HostFileSeek(file_, offset, kSeekStart) != offset) return fail();
  if (HostFileWrite(file_, data, static_cast<std::int32_t>(size)) != static_cast<std::int32_t>(size)) return fail();
  if (HostFileSeek(file_, static_cast<std::int32_t>(back), kSeekStart) != back) return fail();
  return kSuccess;
}

Result WriterOutput::measure(std::int32_t* length) {
  if (flush() != kSuccess) return kShortWrite;
  std::int32_t end = HostFileSeek(file_, 0, kSeekEnd);
  if (end < 0 || HostFileSeek(file_, static_cast<std::int32_t>(base_), kSeekStart) != base_) return fail();
  *length = end;
  return kSuccess;
}

}  // namespace pdffilter
