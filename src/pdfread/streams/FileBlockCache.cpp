#include "pdfread/streams/FileBlockCache.h"

#include <cstring>
#include <limits>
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

std::int32_t FileBlockCache::size() {
  if (size_ < 0) {
    std::int64_t end = platform::openFileLength(file_);
    if (end < 0) end = 0;
    if (end > std::numeric_limits<std::int32_t>::max()) end = std::numeric_limits<std::int32_t>::max();
    size_ = static_cast<std::int32_t>(end);
  }
  return size_;
}

const FileBlockCache::Block* FileBlockCache::blockAt(std::int32_t start) {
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
  if (std::fseek(file_, start, SEEK_SET) != 0) return nullptr;
  std::size_t got = std::fread(oldest->bytes, 1, kBlockSize, file_);
  if (got == 0) return nullptr;
  oldest->start = start;
  oldest->length = static_cast<std::int32_t>(got);
  oldest->lastUse = ++clock_;
  return oldest;
}

std::int32_t FileBlockCache::read(std::int32_t offset, std::uint8_t* out, std::int32_t count) {
  if (readLeft_ < 0) readLeft_ = kReadFactor * size() + kReadAllowance;
  if (count > readLeft_) count = static_cast<std::int32_t>(readLeft_);
  std::int32_t copied = 0;
  while (copied < count && offset >= 0) {
    std::int32_t start = offset - offset % kBlockSize;
    const Block* block = blockAt(start);
    if (block == nullptr) break;
    std::int32_t within = offset - start;
    if (within >= block->length) break;
    std::int32_t take = block->length - within;
    if (take > count - copied) take = count - copied;
    std::memcpy(out + copied, block->bytes + within, static_cast<std::size_t>(take));
    copied += take;
    if (offset > std::numeric_limits<std::int32_t>::max() - take) break;
    offset += take;
    if (block->length < kBlockSize) break;  // the end of the file
  }
  readLeft_ -= copied;
  return copied;
}

}  // namespace pdffilter
