#pragma once

// The blocks of one open file most recently read, shared by every window on
// the file.  Windows read at their own offsets; keeping a few blocks lets
// an object read in the middle of another window's reading (as reference
// resolution does) come back to the outer window without touching the file
// again.
#include <cstdint>
#include <cstdio>

namespace pdffilter {

class FileBlockCache {
 public:
  static constexpr std::int32_t kBlockSize = 4096;
  static constexpr std::int32_t kBlockCount = 16;
  static constexpr std::int64_t kReadFactor = 8;
  static constexpr std::int64_t kReadAllowance = 32 << 20;
  // What a long run of zeros is read in.
  static constexpr std::int32_t kZeroRunBlock = 1 << 20;

  // A cache on the file with one reference; none when memory runs out.
  // An owned file is closed with the cache, when the last window on it goes.
  static FileBlockCache* create(std::FILE* file, bool owned = false);
  FileBlockCache(const FileBlockCache&) = delete;
  FileBlockCache& operator=(const FileBlockCache&) = delete;
  ~FileBlockCache();
  void retain() { ++refCount_; }
  void release();

  // Copies up to count bytes from the absolute offset; the number copied,
  // fewer at the end of the file or on a read error.  All reads of one file
  // together get at most kReadFactor times its size (plus kReadAllowance):
  // far more than reading a document takes, and a bound on what a hostile
  // file can make the reader do by referring to one costly object many
  // times.  Past it the file reads as ended.
  std::int32_t read(std::int64_t offset, std::uint8_t* out, std::int32_t count);
  // The file's length in bytes.
  std::int64_t size();
  // How many zero bytes follow the offset, up to limit.  A hole of a sparse
  // file is stepped over without being read, so that a scan over a file
  // padded with gigabytes of nothing costs what its data does; the bytes
  // read count against the reads' allowance as any others.
  std::int64_t zeroRun(std::int64_t offset, std::int64_t limit);

 private:
  FileBlockCache(std::FILE* file, bool owned) : file_(file), owned_(owned) {}
  struct Block {
    std::int64_t start = -1;  // -1: empty
    std::int32_t length = 0;
    std::uint32_t lastUse = 0;
    std::uint8_t bytes[kBlockSize];
  };
  const Block* blockAt(std::int64_t start);

  std::FILE* file_;
  bool owned_;
  std::int32_t refCount_ = 1;
  std::int64_t size_ = -1;
  // What the last look at the file's holes found: a hole from holeFrom_ to
  // dataStart_, then data to dataEnd_.
  std::int64_t holeFrom_ = -1;
  std::int64_t dataStart_ = -1;
  std::int64_t dataEnd_ = -1;
  std::int64_t readLeft_ = -1;  // -1 until the size is known
  std::uint32_t clock_ = 0;
  Block blocks_[kBlockCount];
};

}  // namespace pdffilter
