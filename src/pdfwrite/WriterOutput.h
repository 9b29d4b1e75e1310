#pragma once

// The writer's target file: every write is checked, and small writes are
// gathered into one host write per block.  A write the host does not take
// whole fails the output for good; nothing is written after it.  Failures
// are kShortWrite unless said otherwise.
#include <cstdint>

#include "base/HostKernel.h"
#include "base/Result.h"

namespace pdffilter {

class Rc4State;
class AesCbcEncryptor;

class WriterOutput {
 public:
  static constexpr std::uint32_t kBufferSize = 64 * 1024;
  // Offsets are int32 in the file's own tables.
  static constexpr std::int64_t kMaxFileSize = 0x7FFFFFFF;
  static constexpr std::uint32_t kMaxGuardSize = 64;

  WriterOutput() = default;
  WriterOutput(const WriterOutput&) = delete;
  WriterOutput& operator=(const WriterOutput&) = delete;
  ~WriterOutput();

  // Takes an open file; writing goes on at its current position.
  // kOutOfMemory when the buffer cannot be had, kShortWrite when the
  // position cannot be learnt.
  Result attach(HostFile file);
  // Hands out what is pending (unless a write failed) and closes the file.
  void close();
  bool isOpen() const { return file_ != kNoHostFile; }
  HostFile file() const { return file_; }

  // Fails when the host took less than everything (or the file would grow
  // past what its offsets can express).
  Result write(const void* data, std::uint32_t size);
  // Writes the bytes encrypted by the cipher (whose keystream runs on).
  Result writeCiphered(const void* data, std::uint32_t size, Rc4State& cipher);
  // Writes whole blocks encrypted by the chain (which runs on); size must
  // be a multiple of 16.
  Result writeCiphered(const void* data, std::uint32_t size, AesCbcEncryptor& cipher);
  // Writes printf-style text; kFailure for a text too long to format whole.
  Result print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  Result flush();

  // While a guard is set, every block handed to the file is followed there
  // by the guard's bytes, which the next block overwrites: a file whose
  // writing stops at any moment (a killed process) ends in a guard.  Each
  // block's guard is written before the block itself, behind where it
  // ends, so that a block cut off in the middle of its write still leaves
  // a guard at the end.  The writer's sections guard with the file's
  // previous end of trailer, so that readers, which look at the end, still
  // find the old file.  At most kMaxGuardSize bytes.
  void setTailGuard(const char* text, std::uint32_t size);
  // Ends the guarded writing: everything but the last guard's worth of
  // bytes goes out guarded, and those few bytes, which then take the
  // guard's place in one short write, are left for the next flush.
  Result endTailGuard();

  // File offset of the next byte written.
  std::int32_t position() const { return static_cast<std::int32_t>(base_ + pending_); }

  // Moves the write position (origin as for HostFileSeek).
  Result seek(std::int32_t offset, std::int32_t origin);
  // Writes bytes at an offset of the file and returns to the position
  // before.
  Result writeAt(std::int32_t offset, const void* data, std::uint32_t size);
  // The file's length as the host reports it.
  Result measure(std::int32_t* length);

 private:
  Result fail();
  // Hands the buffer to the file; with a guard set, keeps the last
  // holdBack bytes back for the next block, so that the block after a
  // guard always covers it.
  Result flushBlock(std::uint32_t holdBack);
  std::uint32_t reserve(std::uint32_t wanted);
  Result copyIn(const void* data, std::uint32_t size, Rc4State* cipher);
  Result copyInBlocks(const void* data, std::uint32_t size, AesCbcEncryptor& cipher);

  HostFile file_ = kNoHostFile;
  std::uint8_t* buffer_ = nullptr;
  std::uint32_t pending_ = 0;
  std::int64_t base_ = 0;  // file offset of buffer_[0]
  bool failed_ = false;
  std::uint8_t guard_[kMaxGuardSize] = {};
  std::uint32_t guardSize_ = 0;
};

}  // namespace pdffilter
