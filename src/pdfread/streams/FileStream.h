#pragma once

#include <cstdint>
#include <cstdio>

#include "pdfread/streams/FileBlockCache.h"
#include "pdfread/streams/RootStream.h"

namespace pdffilter {

// A buffered window on an open file.  Every window of a document shares the
// document's file handle and a cache of its recent blocks; windows are read
// nested (one is opened, restarted, read and destroyed in the middle of
// another's reading), and each reads at its own offsets, so the outer window
// goes on exactly where it stopped.
class FileStream : public RootStream {
 public:
  static constexpr std::int32_t kBufferSize = 256;
  // Offsets beyond any file: starts and positions are held at it, so that
  // nothing added to them overflows.
  static constexpr std::int64_t kMaxStart = std::int64_t{1} << 62;

  // A negative length runs the window to the end of the file.  The file is
  // not owned and must stay open while any window on it exists.
  FileStream(std::FILE* file, std::int64_t start, std::int64_t length, PdfObject&& dictionaryObject);
  // A window on the whole file that takes the file over: it stays open
  // while any window on it exists (a stream object kept longer than its
  // document still reads), and is closed with the last.  None, the file
  // closed, when memory runs out.
  static FileStream* adopt(std::FILE* file);
  ~FileStream() override;

  StreamKind kind() const override { return StreamKind::File; }
  void restart() override;
  int readByte() override;
  int peekByte() override;
  std::int32_t readBlock(std::uint8_t* out, std::int32_t size) override;
  const std::uint8_t* heldRun(std::int32_t* size) override;
  void consumeRun(std::int32_t count) override { cursor_ += count; }
  std::int64_t position() override;
  // A positive offset is absolute; zero or a negative one counts back from
  // the end of the file (clamped to its start).
  void seek(std::int64_t offset) override;
  bool isBinaryData(bool last) override { return last; }
  std::int64_t skipZeros(std::int64_t step) override;
  std::int64_t sourceSize() override { return cache_ != nullptr ? cache_->size() : 0; }

  RootStream* makeWindow(std::int64_t start, std::int64_t length, PdfObject&& dictionaryObject) override;
  std::int64_t windowStart() override { return start_; }
  void shiftStart(std::int64_t delta) override;

 private:
  FileStream(FileBlockCache* cache, std::int64_t start, std::int64_t length, PdfObject&& dictionaryObject);
  bool refill();
  std::int64_t windowEnd() const { return length_ > kMaxStart - start_ ? kMaxStart : start_ + length_; }
  void emptyBuffer(std::int64_t offset);

  FileBlockCache* cache_;  // none when it could not be made: no data
  std::int64_t start_;
  std::int64_t length_;
  std::uint8_t buffer_[kBufferSize];
  std::uint8_t* cursor_;
  std::uint8_t* limit_;
  std::int64_t bufferOffset_;
};

}  // namespace pdffilter
