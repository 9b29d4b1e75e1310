/*
 * Turns a fuzz input into a file on disk or a memory stream, and checks that a decoder chain reads
 * consistently. drain aborts when two ways of reading disagree, so the fuzzer sees a crash. The
 * take functions consume parameters from the front of the input by moving the caller's pointer and
 * size, so the order of calls decides which bytes each value gets.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "pdfread/PdfObject.h"
#include "pdfread/streams/MemoryStream.h"
#include "pdfread/streams/PdfStream.h"

namespace pdffilter::fuzz {

namespace {

std::string& inputPath() {
  static std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/pdffilter-fuzz-" +
                    std::to_string(static_cast<long>(getpid())) + ".in";
    std::atexit([] { std::remove(inputPath().c_str()); });
    return p;
  }();
  return path;
}

}  // namespace

const char* writeInputFile(const std::uint8_t* data, std::size_t size) {
  const std::string& path = inputPath();
  // Opening with "wb" truncates, so a short input keeps no tail of a longer one before it.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();  // the harness itself cannot run
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  // Buffered bytes may reach the disk only here, so a full disk can first show up in fclose.
  if (std::fclose(file) != 0) std::abort();
  return path.c_str();
}

RootStream* memoryWindow(const std::uint8_t* data, std::size_t size, PdfObject dictionaryObject) {
  // malloc(0) may return null, which would pass for memory running out; an empty input therefore
  // asks for one byte.
  auto* copy = static_cast<std::uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (copy == nullptr) return nullptr;
  if (size > 0) std::memcpy(copy, data, size);
  SharedBytes* bytes = SharedBytes::adopt(copy, static_cast<std::int32_t>(size));
  if (bytes == nullptr) return nullptr;
  auto* window = new MemoryStream(bytes, 0, -1, std::move(dictionaryObject));
  bytes->release();
  return window;
}

std::int64_t drain(PdfStream* stream, std::int64_t limit) {
  stream->restart();
  std::int64_t count = 0;
  std::uint8_t first[16];
  // Byte by byte first: readByte and peekByte have paths of their own in
  // every decoder.
  bool ended = false;
  for (int i = 0; i < 64 && count < limit; ++i) {
    const int peeked = stream->peekByte();
    const int c = stream->readByte();
    if (peeked != c) std::abort();  // a peek shows the byte read next
    if (c < 0) {
      ended = true;
      break;
    }
    if (count < 16) first[count] = static_cast<std::uint8_t>(c);
    ++count;
  }
  std::uint8_t block[4096];
  while (!ended && count < limit) {
    // The last request is cut to the limit: with 5000, 64 single bytes and a full block of 4096
    // leave 840.
    const std::int64_t want = limit - count < 4096 ? limit - count : 4096;
    const std::int32_t got = stream->readBlock(block, static_cast<std::int32_t>(want));
    if (got < 0 || got > want) std::abort();
    if (got == 0) break;
    count += got;
  }
  // A restart reads the same data again from its first byte.
  stream->restart();
  for (std::int64_t i = 0; i < 16 && i < count; ++i) {
    if (stream->readByte() != first[i]) std::abort();
  }
  return count;
}

std::int32_t takeInt32(const std::uint8_t** data, std::size_t* size) {
  std::uint32_t value = 0;
  // Bytes 01 02 with nothing after them give 513; missing high bytes count as zero, and an empty
  // input gives 0.
  for (int i = 0; i < 4 && *size > 0; ++i, ++*data, --*size) value |= std::uint32_t{**data} << (8 * i);
  return static_cast<std::int32_t>(value);
}

PredictorParameters takePredictorParameters(const std::uint8_t** data, std::size_t* size) {
  PredictorParameters p{};
  p.predictor = takeInt32(data, size);
  p.columns = takeInt32(data, size);
  p.colours = takeInt32(data, size);
  p.bits = takeInt32(data, size);
  if (p.predictor < 0) {
    static constexpr std::int32_t kPublished[8] = {1, 2, 10, 11, 12, 13, 14, 15};
    // -1 & 7 is 7 and picks 15; -8 & 7 is 0 and picks 1.
    p.predictor = kPublished[p.predictor & 7];
  }
  return p;
}

}  // namespace pdffilter::fuzz
