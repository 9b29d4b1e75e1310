#include "pdfread/streams/FileBlockCache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Platform.h"

namespace pdffilter {

FileBlockCache* FileBlockCache::create(std::FILE* file, bool owned) {
  return new (std::nothrow) FileBlockCache(file, owned);
}

FileBlockCache::~FileBlockCache() {
  if (owned_) std::fclose(file_);
}

void FileBlockCache::release() {
  if (--refCount_ == 0) delete this;
}

std::int64_t FileBlockCache::size() {
  if (size_ < 0) {
    std::int64_t end = platform::openFileLength(file_);
    size_ = end < 0 ? 0 : end;
  }
  return size_;
}

const FileBlockCache::Block* FileBlockCache::blockAt(std::int64_t start) {
  Block* oldest = &blocks_[0];
  for (Block& block : blocks_) {
    if (block.start == start) {
      block.lastUse = ++clock_;
      return &block;
    }
    if (block.lastUse < oldest->lastUse) oldest = &block;
  }
  oldest->start = -1;
  oldest->length = 0;
  if (!platform::seekOpenFile(file_, start)) return nullptr;
  std::size_t got = std::fread(oldest->bytes, 1, kBlockSize, file_);
  if (got == 0) return nullptr;
  oldest->start = start;
  oldest->length = static_cast<std::int32_t>(got);
  oldest->lastUse = ++clock_;
  return oldest;
}

std::int32_t FileBlockCache::read(std::int64_t offset, std::uint8_t* out, std::int32_t count) {
  if (readLeft_ < 0) readLeft_ = kReadFactor * size() + kReadAllowance;
  if (count > readLeft_) count = static_cast<std::int32_t>(readLeft_);
  std::int32_t copied = 0;
  while (copied < count && offset >= 0) {
    const std::int64_t start = offset - offset % kBlockSize;
    const Block* block = blockAt(start);
    if (block == nullptr) break;
    const auto within = static_cast<std::int32_t>(offset - start);
    if (within >= block->length) break;
    std::int32_t take = block->length - within;
    if (take > count - copied) take = count - copied;
    std::memcpy(out + copied, block->bytes + within, static_cast<std::size_t>(take));
    copied += take;
    offset += take;
    if (block->length < kBlockSize) break;  // the end of the file
  }
  readLeft_ -= copied;
  return copied;
}

std::int64_t FileBlockCache::zeroRun(std::int64_t offset, std::int64_t limit) {
  if (offset < 0 || limit <= 0 || offset >= size()) return 0;
  const std::int64_t end = size() - offset > limit ? offset + limit : size();
  std::int64_t at = offset;
  std::uint8_t bytes[kBlockSize];
  while (at < end) {
    if (at < holeFrom_ || at >= dataEnd_) {
      if (!platform::openFileDataRegion(file_, at, &dataStart_, &dataEnd_)) {
        dataStart_ = at;
        dataEnd_ = size();
      }
      holeFrom_ = at;
    }
    if (at < dataStart_) {
      at = std::min(dataStart_, end);
      continue;
    }
    const std::int64_t wanted = std::min({end - at, dataEnd_ - at, kBlockSize - at % kBlockSize});
    const std::int32_t got = read(at, bytes, static_cast<std::int32_t>(wanted));
    std::int32_t zeros = 0;
    while (zeros < got && bytes[zeros] == 0) ++zeros;
    at += zeros;
    if (zeros < wanted) break;
  }
  return at - offset;
}

}  // namespace pdffilter
