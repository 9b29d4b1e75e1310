/*
 * Reads a span of a file through a 256-byte buffer filled from the shared block cache. The bytes
 * from cursor_ to limit_ are held but not yet read, and bufferOffset_ is the file offset of the
 * buffer's first byte; position is derived from these. A restart or seek just empties the buffer
 * at a new offset, and the next read calls refill. A window with a cache holds one reference to
 * it, given back in the destructor.
 */
#include "pdfread/streams/FileStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace pdffilter {

FileStream::FileStream(std::FILE* file, std::int64_t start, std::int64_t length, PdfObject&& dictionaryObject)
    : FileStream(FileBlockCache::create(file), start, length, std::move(dictionaryObject)) {}

// Takes over one reference to the cache without adding to the count, so makeWindow must retain it.
FileStream::FileStream(FileBlockCache* cache, std::int64_t start, std::int64_t length, PdfObject&& dictionaryObject)
    : RootStream(std::move(dictionaryObject)),
      cache_(cache),
      start_(std::clamp<std::int64_t>(start, 0, kMaxStart)),
      length_(length),
      cursor_(buffer_),
      limit_(buffer_),
      bufferOffset_(start_) {}

FileStream* FileStream::adopt(std::FILE* file) {
  FileBlockCache* cache = FileBlockCache::create(file, true);
  if (cache == nullptr) {
    std::fclose(file);
    return nullptr;
  }
  auto* stream = new (std::nothrow) FileStream(cache, 0, -1, PdfObject::makeNull());
  // The cache owns the file by now, so dropping its one reference closes the file; an fclose here
  // would close it twice.
  if (stream == nullptr) cache->release();
  return stream;
}

FileStream::~FileStream() {
  if (cache_ != nullptr) cache_->release();
}

void FileStream::emptyBuffer(std::int64_t offset) {
  cursor_ = limit_ = buffer_;
  bufferOffset_ = std::clamp<std::int64_t>(offset, 0, kMaxStart);
}

void FileStream::restart() { emptyBuffer(start_); }

bool FileStream::refill() {
  // Right just when the buffer is used up, as unread bytes would be passed over. A full buffer
  // from 1000 goes on at 1256, and an empty one stays where it is.
  emptyBuffer(bufferOffset_ + (limit_ - buffer_));
  std::int64_t count = kBufferSize;
  if (length_ >= 0) {
    const std::int64_t end = windowEnd();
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

// The bytes stay unread until consumeRun, and the pointer holds until the buffer is next refilled.
const std::uint8_t* FileStream::heldRun(std::int32_t* size) {
  if (cursor_ == limit_ && !refill()) {
    *size = 0;
    return nullptr;
  }
  *size = static_cast<std::int32_t>(limit_ - cursor_);
  return cursor_;
}

std::int64_t FileStream::position() { return bufferOffset_ + (cursor_ - buffer_); }

void FileStream::seek(std::int64_t offset) {
  if (offset > 0) {
    emptyBuffer(offset);
    return;
  }
  const std::int64_t size = cache_ != nullptr ? cache_->size() : 0;
  // In a 1000-byte file, -10 gives 990, -2000 gives 0, and 0 gives 1000, the end.
  emptyBuffer(offset < -size ? 0 : size + offset);
}

std::int64_t FileStream::skipZeros(std::int64_t step) {
  if (step <= 0 || cache_ == nullptr) return 0;
  const std::int64_t from = position();
  std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  if (length_ >= 0) limit = windowEnd() - from;
  const std::int64_t run = cache_->zeroRun(from, limit);
  // Whole steps only, so a scan keeps its alignment: a run of 1000 with step 512 skips 512.
  const std::int64_t skipped = run - run % step;
  if (skipped > 0) emptyBuffer(from + skipped);
  return skipped;
}

RootStream* FileStream::makeWindow(std::int64_t start, std::int64_t length, PdfObject&& dictionaryObject) {
  auto* window = new (std::nothrow) FileStream(cache_, start, length, std::move(dictionaryObject));
  if (window != nullptr && cache_ != nullptr) cache_->retain();
  return window;
}

void FileStream::shiftStart(std::int64_t delta) {
  // start_ stays between 0 and kMaxStart, so neither subtraction overflows; a shift that would
  // leave that range does nothing.
  if (delta < -start_ || delta > kMaxStart - start_) return;
  start_ += delta;
  emptyBuffer(start_);
}

}  // namespace pdffilter
