// Object streams against the file's decode allowance: one that fits is
// decoded without the buffer growing past the allowance, even under a real
// address-space limit; one that does not is refused once, and its objects
// are null at once from then on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "pdfread/OpenTable.h"
#include "pdfread/PdfFileBuilder.h"
#include "pdfread/ReaderWarnings.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/FileBlockCache.h"
#include "pdfread/streams/FileStream.h"

namespace pdffilter {
namespace {

using test::PdfFileBuilder;

// Both cases need the C library's file cookies or its address-space limit.
#if defined(__GLIBC__)
// Objects 2 and 3, and 20 on (`more` of them), in object stream 10 (each
// 100 times its number), 2 padded for the stream to decode to `decoded`
// bytes in all; 7 a direct object.
// `noise` bytes of the padding are letters that compress poorly.
std::string storedFile(std::size_t decoded, int more = 0, std::size_t noise = 0) {
  PdfFileBuilder b("%PDF-1.5\n");
  b.object(1, "<< /Type /Catalog >>");
  std::string padding(decoded, ' ');
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < noise && i + 1 < decoded; ++i) {
    seed = seed * 1103515245u + 12345u;
    padding[1 + i] = static_cast<char>('a' + (seed >> 16) % 26);
  }
  b.stored(2, "200" + padding);
  b.stored(3, "300");
  for (int num = 20; num < 20 + more; ++num) b.stored(num, std::to_string(num * 100));
  b.objectStream(10);
  b.object(7, "700");
  b.xrefStream(11, "/Size " + std::to_string(20 + more) + " /Root 1 0 R");
  return b.bytes();
}

std::int64_t allowanceOf(const std::string& file) {
  return static_cast<std::int64_t>(file.size()) * FileBlockCache::kReadFactor + FileBlockCache::kReadAllowance;
}

// A file in memory that counts the bytes read from it.
class CountingFile {
 public:
  explicit CountingFile(std::string bytes) : bytes_(std::move(bytes)) {
    cookie_io_functions_t io{};
    io.read = [](void* self, char* out, std::size_t size) -> ssize_t {
      auto* file = static_cast<CountingFile*>(self);
      const std::size_t left = file->position_ < file->bytes_.size() ? file->bytes_.size() - file->position_ : 0;
      const std::size_t count = size < left ? size : left;
      std::memcpy(out, file->bytes_.data() + file->position_, count);
      file->position_ += count;
      file->read_ += count;
      return static_cast<ssize_t>(count);
    };
    io.seek = [](void* self, off64_t* offset, int whence) {
      auto* file = static_cast<CountingFile*>(self);
      const off64_t base = whence == SEEK_SET   ? 0
                           : whence == SEEK_CUR ? static_cast<off64_t>(file->position_)
                                                : static_cast<off64_t>(file->bytes_.size());
      if (base + *offset < 0) return -1;
      file->position_ = static_cast<std::size_t>(base + *offset);
      *offset = static_cast<off64_t>(file->position_);
      return 0;
    };
    file_ = fopencookie(this, "rb", io);
    if (file_ != nullptr) setvbuf(file_, nullptr, _IONBF, 0);
  }
  CountingFile(const CountingFile&) = delete;
  CountingFile& operator=(const CountingFile&) = delete;
  ~CountingFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  std::FILE* get() const { return file_; }
  std::size_t bytesRead() const { return read_; }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
  std::size_t read_ = 0;
  std::FILE* file_ = nullptr;
};
#endif

TEST(ObjectStreamCache, ARefusedObjectStreamIsDecodedOnce) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "the file that counts its reads needs glibc's fopencookie";
#else
  // Twenty-two objects in a stream that decodes to 40 MB from a file of
  // about 150 KB, past the allowance; the stream's data is more than the
  // blocks of the file kept in memory, so that each decoding reads it again.
  constexpr int kObjects = 20;
  const std::string bytes = storedFile(std::size_t{40} << 20, kObjects, 160 << 10);
  ASSERT_GT(bytes.size(), std::size_t{FileBlockCache::kBlockSize} * FileBlockCache::kBlockCount);
  ASSERT_GT(std::int64_t{40} << 20, allowanceOf(bytes));
  CountingFile file(bytes);
  ASSERT_NE(file.get(), nullptr);
  FileStream stream(file.get(), 0, -1, PdfObject::makeNull());
  XRefTable* table = XRefTable::create(&stream, nullptr, nullptr, -1, 0);
  ASSERT_TRUE(table != nullptr && table->ok());
  const std::size_t opened = file.bytesRead();
  for (int round = 0; round < 2; ++round) {
    for (int num = 20; num < 20 + kObjects; ++num) {
      PdfObject object = table->loadObject(num, 0);
      EXPECT_TRUE(object.isNull()) << num;
    }
  }
  // Each decoding reads the stream's data from the file once more.
  EXPECT_LT(file.bytesRead() - opened, 2 * bytes.size());
  PdfObject direct = table->loadObject(7, 0);
  EXPECT_TRUE(direct.isInt() && direct.integer() == 700);
  const ReaderWarnings& warnings = table->warnings();
  ASSERT_EQ(warnings.count(), 1);
  EXPECT_EQ(warnings.at(0).kind, ReaderWarningKind::ObjectStreamRefused);
  EXPECT_EQ(warnings.at(0).object, 10);
  EXPECT_EQ(warnings.at(0).detail, allowanceOf(bytes));
  XRefTable::destroy(table);
#endif
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// In a child process: object 3 of the file read with `spare` bytes of
// address space beyond what the process holds; exits 0 when it is 300.
[[noreturn]] void decodeUnderLimit(const std::string& bytes, std::size_t spare) {
  // Large blocks in mappings of their own, grown in place.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + spare;
  const rlimit space{limit, limit};
  if (pages == 0 || setrlimit(RLIMIT_AS, &space) != 0) _exit(2);
  const bool read = [&] {
    test::OpenTable table(bytes);
    return table->ok() && table.integerObject(3) == 300 && table->warnings().count() == 0;
  }();
  _exit(read ? 0 : 1);
}
#endif

// A stream that decodes to just over 32 MB fits the allowance of a 33 KB
// file (32 MB and eight times the file).  Its buffer must not double to
// 64 MB on the way: with 48 MB of address space to spare, it is read.
TEST(ObjectStreamCache, AStreamWithinTheAllowanceDecodesUnderARealAddressSpaceLimit) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs glibc's allocator without the sanitizer's reservations";
#else
  const std::size_t decoded = (std::size_t{32} << 20) + (64 << 10);
  const std::string bytes = storedFile(decoded);
  ASSERT_LT(static_cast<std::int64_t>(decoded) + 64, allowanceOf(bytes));
  ASSERT_GT(std::int64_t{64} << 20, allowanceOf(bytes));
  EXPECT_EXIT(decodeUnderLimit(bytes, std::size_t{48} << 20), testing::ExitedWithCode(0), "");
#endif
}

// Nine object streams of one object each, every one decoding to 3.5 MB:
// all nine fit the allowance of the file (32 MB and eight times its 33 KB),
// a tenth decoding does not.  Read in order, the ninth takes the place of
// the first; the eighth and the ninth, used last, are then read again and
// again from the cache.  Each object is its number times 100 after the
// padding, so that its reading spans more than a small object's and it is
// not kept among the objects loaded last.
TEST(ObjectStreamCache, TheStreamUsedLeastRecentlyGivesWayToANinth) {
  constexpr std::size_t kDecoded = std::size_t{7} << 19;
  constexpr int kStreams = XRefTable::kCachedObjectStreams + 1;
  PdfFileBuilder b("%PDF-1.5\n");
  b.object(1, "<< /Type /Catalog >>");
  for (int k = 0; k < kStreams; ++k) {
    b.stored(20 + k, std::string(kDecoded, ' ') + std::to_string((20 + k) * 100));
    b.objectStream(10 + k);
  }
  b.xrefStream(30, "/Size 31 /Root 1 0 R");
  const std::string bytes = b.bytes();
  const std::int64_t allowance =
      static_cast<std::int64_t>(bytes.size()) * FileBlockCache::kReadFactor + FileBlockCache::kReadAllowance;
  ASSERT_GE(allowance, static_cast<std::int64_t>(kDecoded) * kStreams);
  ASSERT_LT(allowance, static_cast<std::int64_t>(kDecoded) * (kStreams + 1));
  test::OpenTable table(bytes);
  ASSERT_TRUE(table->ok());
  std::vector<int> order;
  for (int num = 20; num < 20 + kStreams; ++num) order.push_back(num);
  for (int turn = 0; turn < 3; ++turn) order.insert(order.end(), {20 + kStreams - 2, 20 + kStreams - 1});
  for (int num : order) EXPECT_EQ(table.integerObject(num), num * 100) << num;
  EXPECT_EQ(table->warnings().count(), 0);
}

}  // namespace
}  // namespace pdffilter
