// Saving a 2550 x 3300 page (letter at 300 dpi) at 1 and 24 bits in each
// text encoding, with and without 128-bit encryption, against the floor:
// writing the same number of bytes with plain buffered writes.  Each save
// reports its time as a multiple of the floor (x_floor).  BM_EncryptionCost
// pairs the plain and the encrypted save of the same page.  BM_Durability
// saves a new file and appends a page on the disk (the folder of
// PDFFILTER_BENCH_DISK, else the current one) and reports beside each what
// forcing as many fresh bytes to the disk, as often as the save does,
// takes alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "host/kernel/HostBitmap.h"
#include "pdfwrite/SaveDocument.h"
#include "pdfwrite/SaveRecord.h"

namespace pdffilter {
namespace {

constexpr std::int32_t kWidth = 2550;
constexpr std::int32_t kHeight = 3300;

// The page in memory, handed out as a host would.
struct Page {
  std::int32_t bits = 0;
  std::uint32_t rowBytes = 0;
  std::vector<std::uint8_t> pixels;
  ImageDescription info;
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> table = std::vector<std::uint8_t>(kColorTableSize);
};
Page* page = nullptr;

std::int32_t PF_WINAPI prepare(HostBitmap*, std::int32_t, std::int32_t*, std::int32_t, std::int32_t, std::int32_t,
                               void** imageInfo, std::uint8_t** rowBuffer, std::uint8_t** colorTable) {
  page->info = {.width = kWidth,
                .height = kHeight,
                .bytesPerLine = static_cast<std::int32_t>(page->rowBytes),
                .xResolution = 300,
                .yResolution = 300};
  *imageInfo = &page->info;
  *rowBuffer = page->row.data();
  *colorTable = page->table.data();
  return 1;
}

std::int32_t PF_WINAPI release(void**, std::int32_t*, std::uint8_t**, std::uint8_t**) { return 1; }

// The description is handed out as a native value.
ImageDescription decode(const HostImageRecord* record) { return *reinterpret_cast<const ImageDescription*>(record); }
void storeResolutions(HostImageRecord*, std::int32_t, std::int32_t) {}
const ImageRecordAccess kImageRecords = {decode, storeResolutions};

std::int32_t PF_WINAPI fetch(HostBitmap*, void*, std::uint8_t* rowBuffer, std::int32_t row, std::int32_t, std::int32_t,
                             std::int32_t, std::int32_t, std::uint8_t*) {
  std::memcpy(rowBuffer, page->pixels.data() + static_cast<std::size_t>(row) * page->rowBytes, page->rowBytes);
  return 1;
}

Page& pageOf(std::int32_t bits) {
  static Page pages[2];
  Page& p = pages[bits == 1 ? 0 : 1];
  if (p.bits == 0) {
    p.bits = bits;
    p.rowBytes = static_cast<std::uint32_t>((bits * kWidth + 7) / 8);
    p.pixels.resize(static_cast<std::size_t>(p.rowBytes) * kHeight);
    // A scanned page: mostly white, with runs of text-like noise.
    std::mt19937 random(42);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
      p.pixels[i] = (i / 64) % 3 == 0 ? static_cast<std::uint8_t>(random()) : 0xFF;
    }
    p.row.resize(p.rowBytes);
  }
  return p;
}

std::string target() {
  static std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/pdffilter-bench-" +
           std::to_string(::getpid()) + ".pdf";
  }();
  return path;
}

std::u16string wide(const std::string& text) { return {text.begin(), text.end()}; }

long fileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  return size;
}

// The floor: the same number of bytes through a buffered stream.
double floorSeconds(long bytes) {
  static std::vector<char> block(64 * 1024, 'x');
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(target().c_str(), "wb");
    for (long left = bytes; left > 0;) {
      long n = left < static_cast<long>(block.size()) ? left : static_cast<long>(block.size());
      std::fwrite(block.data(), 1, static_cast<std::size_t>(n), f);
      left -= n;
    }
    std::fclose(f);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// The target file and the bitmap of the saves of one page at `bits`.
struct SaveCase {
  explicit SaveCase(std::int32_t pageBits) : bits(pageBits) {
    page = &pageOf(bits);
    bitmap.rowOrder = 1;
  }
  SaveCase(const SaveCase&) = delete;
  SaveCase& operator=(const SaveCase&) = delete;
  ~SaveCase() { std::remove(path.c_str()); }

  // The save in the `text` encoding, with or without 128-bit encryption.
  SaveRecord record(std::int32_t text, bool encrypt) {
    SaveRecord record;
    record.fileName = name.c_str();
    record.bitmap = &bitmap;
    record.bitsPerPixel = bits;
    record.format = kSavePdf;
    record.optionFlags = text == 1 ? kOptionAscii85 : text == 2 ? kOptionAsciiHex : 0;
    if (encrypt) {
      std::strcpy(record.userPassword, "user");
      record.use128 = 1;
    }
    record.prepareImage = prepare;
    record.releaseImage = release;
    record.fetchRows = fetch;
    record.imageRecords = &kImageRecords;
    record.bitmapFields = {.width = kWidth,
                           .height = kHeight,
                           .bitsPerPixel = bits,
                           .bytesPerLine = static_cast<std::int32_t>(page->rowBytes),
                           .topRowFirst = true};
    return record;
  }

  const std::int32_t bits;
  const std::string path = target();
  const std::u16string name = wide(path);
  HostBitmap bitmap{};
};

// Seconds taken by one save, or a negative value when it failed.
double timedSave(const SaveRecord& record) {
  auto start = std::chrono::steady_clock::now();
  SaveRecord copy = record;
  if (saveDocument(copy) != 1) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Save(benchmark::State& state) {
  SaveCase save(static_cast<std::int32_t>(state.range(0)));
  const SaveRecord record = save.record(static_cast<std::int32_t>(state.range(1)), state.range(2) != 0);

  double total = 0;
  for (auto _ : state) {
    const double seconds = timedSave(record);
    if (seconds < 0) {
      state.SkipWithError("save failed");
      break;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const long bytes = fileSize(save.path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  if (state.iterations() > 0) {
    state.counters["x_floor"] = total / static_cast<double>(state.iterations()) / floorSeconds(bytes);
  }
}

// What encryption adds to a save: the same page saved plain and with 128-bit
// RC4, turn by turn, so that the machine's load falls on both alike.  The
// time reported is the encrypted save's; rc4_adds is its excess over the
// plain save as a fraction of the plain save (1 is +100 %).
void BM_EncryptionCost(benchmark::State& state) {
  SaveCase save(static_cast<std::int32_t>(state.range(0)));
  const auto text = static_cast<std::int32_t>(state.range(1));
  const SaveRecord plain = save.record(text, false);
  const SaveRecord encrypted = save.record(text, true);

  double plainTotal = 0, encryptedTotal = 0;
  for (auto _ : state) {
    const double plainSeconds = timedSave(plain);
    const double encryptedSeconds = timedSave(encrypted);
    if (plainSeconds < 0 || encryptedSeconds < 0) {
      state.SkipWithError("save failed");
      break;
    }
    state.SetIterationTime(encryptedSeconds);
    plainTotal += plainSeconds;
    encryptedTotal += encryptedSeconds;
  }
  if (plainTotal > 0) {
    state.counters["plain_ms"] = plainTotal / static_cast<double>(state.iterations()) * 1e3;
    state.counters["rc4_adds"] = (encryptedTotal - plainTotal) / plainTotal;
  }
}

std::string diskTarget() {
  const char* base = std::getenv("PDFFILTER_BENCH_DISK");
  return std::string(base != nullptr && base[0] != 0 ? base : ".") + "/pdffilter-durability-" +
         std::to_string(::getpid()) + ".pdf";
}

// Seconds that writing `bytes` fresh bytes and forcing them to the disk
// `syncs` times (the first after the data, the rest after 16 bytes more at
// the file's start, as a section's fields) takes.
double syncSeconds(const std::string& path, long bytes, int syncs) {
  static std::vector<char> block(64 * 1024, 'x');
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return -1;
  for (long left = bytes; left > 0;) {
    const long n = left < static_cast<long>(block.size()) ? left : static_cast<long>(block.size());
    if (::write(fd, block.data(), static_cast<std::size_t>(n)) != n) break;
    left -= n;
  }
  auto start = std::chrono::steady_clock::now();
  ::fsync(fd);
  for (int i = 1; i < syncs; ++i) {
    if (::pwrite(fd, block.data(), 16, 23) != 16) break;
    ::fsync(fd);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  ::unlink(path.c_str());
  return seconds;
}

// A save on the disk, with everything it forces to the disk: a new file
// (its staged file before the rename, the folder after), or a page
// appended to a one-page file (the section before its block's fields,
// and the fields), after which the file is cut back to its one page.
void BM_Durability(benchmark::State& state) {
  const auto bits = static_cast<std::int32_t>(state.range(0));
  const bool append = state.range(1) != 0;
  page = &pageOf(bits);
  const std::string path = diskTarget();
  const std::u16string name = wide(path);
  SaveCase save(bits);
  SaveRecord record = save.record(0, false);
  record.fileName = name.c_str();
  record.pageNumber = 0;
  SaveRecord first = record;
  if (saveDocument(first) != 1) {
    state.SkipWithError("save failed");
    return;
  }
  const long oneBytes = fileSize(path);
  unsigned char fields[16];
  {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::pread(fd, fields, sizeof fields, 23) != 16) std::abort();
    ::close(fd);
  }
  record.pageNumber = append ? -1 : 0;

  double total = 0, synced = 0;
  for (auto _ : state) {
    const double seconds = timedSave(record);
    if (seconds < 0) {
      state.SkipWithError("save failed");
      break;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    const long added = append ? fileSize(path) - oneBytes : fileSize(path);
    synced += syncSeconds(path + ".sync", added, 2);
    if (append) {
      if (::truncate(path.c_str(), oneBytes) != 0) std::abort();
      const int fd = ::open(path.c_str(), O_WRONLY);
      if (fd < 0 || ::pwrite(fd, fields, sizeof fields, 23) != 16) std::abort();
      ::fsync(fd);
      ::close(fd);
    }
  }
  std::remove(path.c_str());
  if (state.iterations() > 0) {
    const double n = static_cast<double>(state.iterations());
    state.counters["save_ms"] = total / n * 1e3;
    state.counters["sync_ms"] = synced / n * 1e3;
    state.counters["sync_share"] = synced / total;
  }
}

// bits, text (0 binary, 1 ASCII85, 2 hex), 128-bit encryption.
BENCHMARK(BM_Save)
    ->ArgNames({"bits", "text", "rc4"})
    ->ArgsProduct({{1, 24}, {0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// bits, text (0 binary, 1 ASCII85, 2 hex).
BENCHMARK(BM_EncryptionCost)
    ->ArgNames({"bits", "text"})
    ->ArgsProduct({{24}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// bits, 0 a new file or 1 a page appended.
BENCHMARK(BM_Durability)
    ->ArgNames({"bits", "append"})
    ->ArgsProduct({{1, 24}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pdffilter

BENCHMARK_MAIN();
