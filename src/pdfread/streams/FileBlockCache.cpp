/*
 * Serves reads of one file from sixteen aligned blocks of 4096 bytes, and bounds the bytes handed
 * out over the cache's life. read walks a range block by block through blockAt, which finds a
 * block or loads it over the one longest unused; zeroRun starts the same way, then turns to a
 * larger buffer of its own. Both draw on readLeft_, set from the file's size by whichever runs
 * first. The file has one position, so each load seeks first.
 */
#include "pdfread/streams/FileBlockCache.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/Platform.h"

namespace pdffilter {

namespace {

// How many of the count bytes are zero before the first that is not, eight
// at a time.
std::int64_t leadingZeros(const std::uint8_t* bytes, std::int64_t count) {
  // Whole words are tested while eight bytes remain, then single bytes: with 13 bytes and the
  // first nonzero at index 10, the word loop stops at 8 and the byte loop at 10.
  std::int64_t i = 0;
  for (std::uint64_t word = 0; i + 8 <= count; i += 8) {
    std::memcpy(&word, bytes + i, sizeof word);
    if (word != 0) break;
  }
  while (i < count && bytes[i] == 0) ++i;
  return i;
}

}  // namespace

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
  // Emptied before the read, so that a failure cannot leave the old offset on changed bytes.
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
    // Offset 5000 lies in the block at 4096, 904 bytes in, which leaves 3192 to take from a full
    // block.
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
  // Bytes found in the cache count too: the allowance bounds the copying, not just the disk reads.
  readLeft_ -= copied;
  return copied;
}

std::int64_t FileBlockCache::zeroRun(std::int64_t offset, std::int64_t limit) {
  if (offset < 0 || limit <= 0 || offset >= size()) return 0;
  if (readLeft_ < 0) readLeft_ = kReadFactor * size() + kReadAllowance;
  // Compared by subtraction, since offset + limit can overflow: skipZeros passes the largest int64
  // for a window without a length.
  const std::int64_t end = size() - offset > limit ? offset + limit : size();
  std::int64_t at = offset;
  std::uint8_t block[kBlockSize];
  // Past the first block of zeros, zeros the system holds as data (where
  // it cannot tell holes, or a file of real zeros) are read in long runs
  // beside the cache, and count against the reads' allowance.
  std::unique_ptr<std::uint8_t[]> run;
  while (at < end) {
    if (at < holeFrom_ || at >= dataEnd_) {
      if (!platform::openFileDataRegion(file_, at, &dataStart_, &dataEnd_)) {
        // Without an answer from the system, the rest of the file is taken as data and read.
        dataStart_ = at;
        dataEnd_ = size();
      }
      holeFrom_ = at;
    }
    if (at < dataStart_) {
      at = std::min(dataStart_, end);
      continue;
    }
    if (run == nullptr && at - offset >= kBlockSize) run.reset(new (std::nothrow) std::uint8_t[kZeroRunBlock]);
    const std::int64_t wanted = std::min(
        {end - at, dataEnd_ - at, std::int64_t{run != nullptr ? kZeroRunBlock : kBlockSize - at % kBlockSize}});
    std::int64_t got = 0;
    const std::uint8_t* bytes = block;
    if (run != nullptr) {
      bytes = run.get();
      if (wanted <= readLeft_ && platform::seekOpenFile(file_, at)) {
        got = static_cast<std::int64_t>(std::fread(run.get(), 1, static_cast<std::size_t>(wanted), file_));
      }
      readLeft_ -= got;
    } else {
      got = read(at, block, static_cast<std::int32_t>(wanted));
    }
    const std::int64_t zeros = leadingZeros(bytes, got);
    at += zeros;
    // A nonzero byte, a short read and a spent allowance all end the run here.
    if (zeros < wanted) break;
  }
  return at - offset;
}

}  // namespace pdffilter
