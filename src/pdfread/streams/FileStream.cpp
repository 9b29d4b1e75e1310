#include "pdfread/streams/FileStream.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace pdffilter {

FileStream::FileStream(std::FILE* file, std::int32_t start, std::int32_t length, PdfObject&& dictionaryObject)
    : FileStream(FileBlockCache::create(file), start, length, std::move(dictionaryObject)) {}

FileStream::FileStream(FileBlockCache* cache, std::int32_t start, std::int32_t length, PdfObject&& dictionaryObject)
    : RootStream(std::move(dictionaryObject)),
      cache_(cache),
      start_(start),
      length_(length),
      cursor_(buffer_),
      limit_(buffer_),
      bufferOffset_(start) {}

FileStream* FileStream::adopt(std::FILE* file) {
  FileBlockCache* cache = FileBlockCache::create(file, true);
  if (cache == nullptr) {
    std::fclose(file);
    return nullptr;
  }
  auto* stream = new (std::nothrow) FileStream(cache, 0, -1, PdfObject::makeNull());
  if (stream == nullptr) cache->release();
  return stream;
}

FileStream::~FileStream() {
  if (cache_ != nullptr) cache_->release();
}

void FileStream::emptyBuffer(std::int32_t offset) {
  cursor_ = limit_ = buffer_;
  bufferOffset_ = offset;
}

void FileStream::restart() { emptyBuffer(start_); }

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
  if (cache_ == nullptr) return false;
  std::int32_t got = cache_->read(bufferOffset_, buffer_, static_cast<std::int32_t>(count));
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

std::int32_t FileStream::readBlock(std::uint8_t* out, std::int32_t size) {
  std::int32_t count = 0;
  while (count < size) {
    if (cursor_ == limit_ && !refill()) break;
    auto run = static_cast<std::int32_t>(limit_ - cursor_);
    if (run > size - count) run = size - count;
    std::memcpy(out + count, cursor_, static_cast<std::size_t>(run));
    cursor_ += run;
    count += run;
  }
  return count;
}

const std::uint8_t* FileStream::heldRun(std::int32_t* size) {
  if (cursor_ == limit_ && !refill()) {
    *size = 0;
    return nullptr;
  }
  *size = static_cast<std::int32_t>(limit_ - cursor_);
  return cursor_;
}

std::int32_t FileStream::position() { return bufferOffset_ + static_cast<std::int32_t>(cursor_ - buffer_); }

void FileStream::seek(std::int32_t offset) {
  if (offset > 0) {
    emptyBuffer(offset);
    return;
  }
  std::int64_t target = static_cast<std::int64_t>(cache_ != nullptr ? cache_->size() : 0) + offset;
  emptyBuffer(static_cast<std::int32_t>(target < 0 ? 0 : target));
}

RootStream* FileStream::makeWindow(std::int32_t start, std::int32_t length, PdfObject&& dictionaryObject) {
  auto* window = new (std::nothrow) FileStream(cache_, start, length, std::move(dictionaryObject));
  if (window != nullptr && cache_ != nullptr) cache_->retain();
  return window;
}

void FileStream::shiftStart(std::int32_t delta) {
  std::int64_t moved = static_cast<std::int64_t>(start_) + delta;
  if (moved < 0 || moved > std::numeric_limits<std::int32_t>::max()) return;
  start_ = static_cast<std::int32_t>(moved);
  emptyBuffer(start_);
}

}  // namespace pdffilter
