#pragma once

#include <cstdint>

#include "pdfread/streams/RootStream.h"

namespace pdffilter {

// Decoded bytes kept in memory (the content of an object stream), shared by
// every window opened on them and freed with the last.
class SharedBytes {
 public:
  // Takes over a block from malloc with one reference; none (the block
  // freed) when memory runs out.
  static SharedBytes* adopt(std::uint8_t* data, std::int32_t size);
  void retain() { ++refCount_; }
  void release();

  const std::uint8_t* data() const { return data_; }
  std::int32_t size() const { return size_; }

 private:
  SharedBytes() = default;
  std::uint8_t* data_ = nullptr;
  std::int32_t size_ = 0;
  std::int32_t refCount_ = 1;
};

// A window on bytes in memory, read as a file window is, so that the lexer
// and parser read objects from decoded data as they read them from a file.
class MemoryStream : public RootStream {
 public:
  // Takes a reference on bytes.  A negative length runs the window to the
  // end of the bytes; a window is always clamped to them.
  MemoryStream(SharedBytes* bytes, std::int32_t start, std::int32_t length, PdfObject&& dictionaryObject);
  ~MemoryStream() override;

  StreamKind kind() const override { return StreamKind::Memory; }
  void restart() override { cursor_ = start_; }
  int readByte() override { return cursor_ < end_ ? bytes_->data()[cursor_++] : -1; }
  int peekByte() override { return cursor_ < end_ ? bytes_->data()[cursor_] : -1; }
  std::int32_t readBlock(std::uint8_t* out, std::int32_t size) override;
  const std::uint8_t* heldRun(std::int32_t* size) override {
    *size = end_ - cursor_;
    return bytes_->data() + cursor_;
  }
  void consumeRun(std::int32_t count) override { cursor_ += count; }
  std::int64_t position() override { return cursor_; }
  // Positions are offsets into the bytes; zero or a negative one counts
  // back from their end.
  void seek(std::int64_t offset) override;
  bool isBinaryData(bool last) override { return last; }

  RootStream* makeWindow(std::int64_t start, std::int64_t length, PdfObject&& dictionaryObject) override;
  std::int64_t windowStart() override { return start_; }
  std::int64_t sourceSize() override { return bytes_->size(); }
  void shiftStart(std::int64_t delta) override;

 private:
  SharedBytes* bytes_;
  std::int32_t start_;
  std::int32_t end_;
  std::int32_t cursor_;
};

}  // namespace pdffilter
