#pragma once

// The writer's target file: every write is checked, and small writes are
// gathered into one host write per block.  A write the host does not take
// whole fails the output for good; nothing is written after it.
#include <cstdint>

#include "base/HostKernel.h"

namespace pdffilter {

class Rc4State;

class WriterOutput {
 public:
  static constexpr std::uint32_t kBufferSize = 64 * 1024;
  // Offsets are int32 in the file's own tables.
  static constexpr std::int64_t kMaxFileSize = 0x7FFFFFFF;

  WriterOutput() = default;
  WriterOutput(const WriterOutput&) = delete;
  WriterOutput& operator=(const WriterOutput&) = delete;
  ~WriterOutput();

  // Takes an open file; writing goes on at its current position.  1, -1
  // when the buffer cannot be had, -5 when the position cannot be learnt.
  std::int32_t attach(HostFile file);
  // Hands out what is pending (unless a write failed) and closes the file.
  void close();
  bool isOpen() const { return file_ != kNoHostFile; }
  HostFile file() const { return file_; }

  // 1, or -5 when the host took less than everything (or the file would
  // grow past what its offsets can express).
  std::int32_t write(const void* data, std::uint32_t size);
  // Writes the bytes encrypted by the cipher (whose keystream runs on).
  std::int32_t writeCiphered(const void* data, std::uint32_t size, Rc4State& cipher);
  // Writes printf-style text; 1 or -5.
  std::int32_t print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::int32_t flush();

  // File offset of the next byte written.
  std::int32_t position() const { return static_cast<std::int32_t>(base_ + pending_); }

  // Moves the write position (origin as for HostFileSeek); 1 or -5.
  std::int32_t seek(std::int32_t offset, std::int32_t origin);
  // Writes bytes at an offset of the file and returns to the position
  // before; 1 or -5.
  std::int32_t writeAt(std::int32_t offset, const void* data, std::uint32_t size);
  // The file's length as the host reports it; 1 or -5.
  std::int32_t measure(std::int32_t* length);

 private:
  std::int32_t fail();
  std::uint32_t reserve(std::uint32_t wanted);
  std::int32_t copyIn(const void* data, std::uint32_t size, Rc4State* cipher);

  HostFile file_ = kNoHostFile;
  std::uint8_t* buffer_ = nullptr;
  std::uint32_t pending_ = 0;
  std::int64_t base_ = 0;  // file offset of buffer_[0]
  bool failed_ = false;
};

}  // namespace pdffilter
