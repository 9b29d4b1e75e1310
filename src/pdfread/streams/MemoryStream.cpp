/*
 * Serves windows on a shared block of memory as streams. Each window holds a reference to the
 * block and has its own start, end and cursor, so windows read independently and the block lives
 * until its last reference is released. Offsets count from the block's first byte, not the
 * window's.
 */
#include "pdfread/streams/MemoryStream.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace pdffilter {

SharedBytes* SharedBytes::adopt(std::uint8_t* data, std::int32_t size) {
  auto* bytes = new (std::nothrow) SharedBytes;
  if (bytes == nullptr) {
    std::free(data);
    return nullptr;
  }
  bytes->data_ = data;
  bytes->size_ = size < 0 ? 0 : size;
  return bytes;
}

void SharedBytes::release() {
  if (--refCount_ > 0) return;
  std::free(data_);
  delete this;
}

MemoryStream::MemoryStream(SharedBytes* bytes, std::int32_t start, std::int32_t length, PdfObject&& dictionaryObject)
    : RootStream(std::move(dictionaryObject)), bytes_(bytes) {
  // This is in addition to the reference adopt() gave its caller, which the caller still has to
  // release.
  bytes_->retain();
  const std::int32_t size = bytes_->size();
  start_ = start < 0 ? 0 : (start > size ? size : start);
  // Comparing with the bytes left keeps start_ + length from overflowing: with size 100, start 90
  // and length 20, 20 > 10 puts the end at 100.
  end_ = length < 0 || length > size - start_ ? size : start_ + length;
  cursor_ = start_;
}

MemoryStream::~MemoryStream() { bytes_->release(); }

std::int32_t MemoryStream::readBlock(std::uint8_t* out, std::int32_t size) {
  const std::int32_t count = size < end_ - cursor_ ? (size < 0 ? 0 : size) : end_ - cursor_;
  std::memcpy(out, bytes_->data() + cursor_, static_cast<std::size_t>(count));
  cursor_ += count;
  return count;
}

void MemoryStream::seek(std::int64_t offset) {
  std::int64_t target = offset > 0 ? offset : std::int64_t{end_} + offset;
  if (target < start_) target = start_;
  if (target > end_) target = end_;
  cursor_ = static_cast<std::int32_t>(target);
}

RootStream* MemoryStream::makeWindow(std::int64_t start, std::int64_t length, PdfObject&& dictionaryObject) {
  // Bytes in memory are fewer than 2^31: a window is clamped to them.
  const std::int32_t size = bytes_->size();
  const auto from = static_cast<std::int32_t>(start < 0 ? 0 : (start > size ? size : start));
  // Clamped before narrowing to 32 bits; -1 still means "to the end" to the constructor.
  const auto count = static_cast<std::int32_t>(length < 0 ? -1 : (length > size ? size : length));
  return new (std::nothrow) MemoryStream(bytes_, from, count, std::move(dictionaryObject));
}

void MemoryStream::shiftStart(std::int64_t delta) {
  // Bounding delta first keeps the sum below from overflowing; a refused shift leaves the cursor
  // where it was.
  if (delta < -std::int64_t{end_} || delta > end_) return;
  std::int64_t moved = std::int64_t{start_} + delta;
  if (moved < 0 || moved > end_) return;
  start_ = static_cast<std::int32_t>(moved);
  cursor_ = start_;
}

}  // namespace pdffilter
