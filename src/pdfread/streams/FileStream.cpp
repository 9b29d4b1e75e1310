#include "pdfread/streams/FileStream.h"

#include <limits>
#include <new>

namespace pdffilter {

FileStream::FileStream(std::FILE* file, std::int32_t start, std::int32_t length, PdfObject* dictionaryObject)
    : RootStream(dictionaryObject),
      file_(file),
      start_(start),
      length_(length),
      cursor_(buffer_),
      limit_(buffer_),
      bufferOffset_(start) {}

FileStream::~FileStream() {
  if (resumeOffset_ >= 0) std::fseek(file_, resumeOffset_, SEEK_SET);
}

void FileStream::emptyBuffer(std::int32_t offset) {
  cursor_ = limit_ = buffer_;
  bufferOffset_ = offset;
}

void FileStream::restart() {
  long here = std::ftell(file_);
  if (here >= 0 && here <= std::numeric_limits<std::int32_t>::max()) resumeOffset_ = static_cast<std::int32_t>(here);
  std::fseek(file_, start_, SEEK_SET);
  emptyBuffer(start_);
}

// Each refill reads at the window's own position rather than wherever the
// shared file happens to stand, so a window read out of turn still gets its
// own bytes.
bool FileStream::refill() {
  std::int64_t next = static_cast<std::int64_t>(bufferOffset_) + (limit_ - buffer_);
  if (next > std::numeric_limits<std::int32_t>::max()) return false;
  emptyBuffer(static_cast<std::int32_t>(next));
  std::int64_t count = kBufferSize;
  if (length_ >= 0) {
    std::int64_t end = static_cast<std::int64_t>(start_) + length_;
    if (bufferOffset_ >= end) return false;
    if (end - bufferOffset_ < count) count = end - bufferOffset_;
  }
  if (std::fseek(file_, bufferOffset_, SEEK_SET) != 0) return false;
  std::size_t got = std::fread(buffer_, 1, static_cast<std::size_t>(count), file_);
  limit_ = buffer_ + got;
  return got > 0;
}

int FileStream::readByte() {
  if (cursor_ == limit_ && !refill()) return -1;
  return *cursor_++;
}

int FileStream::peekByte() {
  if (cursor_ == limit_ && !refill()) return -1;
  return *cursor_;
}

std::int32_t FileStream::position() { return bufferOffset_ + static_cast<std::int32_t>(cursor_ - buffer_); }

void FileStream::seek(std::int32_t offset) {
  if (offset > 0) {
    std::fseek(file_, offset, SEEK_SET);
    emptyBuffer(offset);
    return;
  }
  std::fseek(file_, 0, SEEK_END);
  long size = std::ftell(file_);
  if (size < 0) size = 0;
  if (size > std::numeric_limits<std::int32_t>::max()) size = std::numeric_limits<std::int32_t>::max();
  std::int64_t target = static_cast<std::int64_t>(size) + offset;
  if (target < 0) target = 0;
  std::fseek(file_, static_cast<long>(target), SEEK_SET);
  emptyBuffer(static_cast<std::int32_t>(target));
}

RootStream* FileStream::makeWindow(std::int32_t start, std::int32_t length, PdfObject* dictionaryObject) {
  auto* window = new (std::nothrow) FileStream(file_, start, length, dictionaryObject);
  if (window == nullptr) dictionaryObject->free();
  return window;
}

void FileStream::shiftStart(std::int32_t delta) {
  std::int64_t moved = static_cast<std::int64_t>(start_) + delta;
  if (moved < 0 || moved > std::numeric_limits<std::int32_t>::max()) return;
  start_ = static_cast<std::int32_t>(moved);
  emptyBuffer(start_);
}

}  // namespace pdffilter
