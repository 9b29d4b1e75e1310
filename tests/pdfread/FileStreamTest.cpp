/*
 * Checks how a window onto part of a file held in memory reads, peeks, seeks and splits lines.
 * Each test builds a file, opens a window on it and sets the position with restart or seek before
 * reading. Positions are offsets in the file, not in the window. Where the content is the
 * repeating alphabet, a byte's value tells which offset it came from.
 */
#include "pdfread/streams/FileStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pdfread/MemoryFile.h"

namespace pdffilter {
namespace {

using test::MemoryFile;

// A length of -1 reaches to the end of the file. The null object means that the window has no
// dictionary.
std::unique_ptr<FileStream> window(const MemoryFile& file, std::int32_t start, std::int32_t length) {
  return std::make_unique<FileStream>(file.get(), start, length, PdfObject::makeNull());
}

// Reads on from the current position without restarting, so it also collects what is left after a
// partial read.
std::string readAll(PdfStream& stream) {
  std::string out;
  for (int c; (c = stream.readByte()) >= 0;) out.push_back(static_cast<char>(c));
  return out;
}

// The byte at offset i is letter i % 26, so offset 27 holds 'b'.
std::string pattern(std::size_t size) {
  std::string bytes(size, 0);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// A window reaching past the file is cut at its end: 500 bytes from 900 give 100. One that starts
// beyond the end, at 1200, is empty.
TEST(FileStream, WindowBoundsLimitWhatIsRead) {
  MemoryFile file(pattern(1000));
  struct Case {
    std::int32_t start, length;
    std::size_t expected;
  } cases[] = {{0, 0, 0}, {100, 600, 600}, {900, 500, 100}, {0, -1, 1000}, {999, -1, 1}, {1200, -1, 0}};
  for (const auto& c : cases) {
    auto stream = window(file, c.start, c.length);
    stream->restart();
    std::string got = readAll(*stream);
    EXPECT_EQ(got.size(), c.expected) << c.start << "+" << c.length;
    // For the start at 1200 substr would throw, as it lies past the 1000 bytes.
    if (!got.empty()) {
      EXPECT_EQ(got, pattern(1000).substr(static_cast<std::size_t>(c.start), c.expected));
    }
    EXPECT_EQ(stream->readByte(), -1);
    EXPECT_EQ(stream->peekByte(), -1);
  }
}

// The window covers offsets 3 to 6, so after its last byte the position is 7.
TEST(FileStream, PeekDoesNotConsumeAndPositionIsAbsolute) {
  MemoryFile file("0123456789");
  auto stream = window(file, 3, 4);
  stream->restart();
  EXPECT_EQ(stream->position(), 3);
  EXPECT_EQ(stream->peekByte(), '3');
  EXPECT_EQ(stream->readByte(), '3');
  EXPECT_EQ(stream->position(), 4);
  EXPECT_EQ(readAll(*stream), "456");
  EXPECT_EQ(stream->position(), 7);
}

// Going back further than the file is long stops at offset 0. As 0 itself means the end, seek(0)
// does not rewind; that takes restart.
TEST(FileStream, SeekCountsFromTheEndForZeroAndNegativeOffsets) {
  MemoryFile file(pattern(500));
  auto stream = window(file, 0, -1);
  stream->seek(-1024);
  EXPECT_EQ(stream->position(), 0);
  EXPECT_EQ(stream->readByte(), 'a');
  stream->seek(0);
  EXPECT_EQ(stream->position(), 500);
  EXPECT_EQ(stream->readByte(), -1);
  stream->seek(-2);
  EXPECT_EQ(readAll(*stream), pattern(500).substr(498));
  stream->seek(27);
  EXPECT_EQ(stream->readByte(), 'b');
}

// The size includes the terminator, so 3 gives two characters a line. CR LF is one line end, a
// lone CR or LF is one too, and thus "\r\r\n" holds two empty lines. A line end at the very end
// starts no further line.
TEST(FileStream, ReadLineSplitsAtLineEndsAndAtTheBufferSize) {
  struct Case {
    const char* input;
    int size;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb", 256, {"a", "b"}},
      {"abcdef", 3, {"ab", "cd", "ef"}},
      {"x\ry\n\nz\n", 256, {"x", "y", "", "z"}},
      {"\r\r\n", 256, {"", ""}},
  };
  for (const auto& c : cases) {
    MemoryFile file(c.input);
    auto stream = window(file, 0, -1);
    stream->restart();
    std::vector<std::string> lines;
    char buffer[256];
    while (char* line = stream->readLine(buffer, c.size)) {
      EXPECT_EQ(line, buffer);
      lines.emplace_back(line);
    }
    EXPECT_EQ(lines, c.lines) << c.input;
  }
}

// The call succeeds but consumes nothing, so a loop waiting for null would never finish with this
// size.
TEST(FileStream, ReadLineWithSizeOneStoresOnlyTheTerminator) {
  MemoryFile file("abc");
  auto stream = window(file, 0, -1);
  stream->restart();
  char buffer[4] = {'x', 'x', 'x', 'x'};
  ASSERT_NE(stream->readLine(buffer, 1), nullptr);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(stream->readByte(), 'a');
}

// Both windows read the same file. After the inner one has read offsets 1500 to 1899, the outer
// must go on at 300, not where the inner stopped.
TEST(FileStream, NestedWindowLeavesTheOuterWindowWhereItStopped) {
  std::string bytes = pattern(2000);
  MemoryFile file(bytes);
  auto outer = window(file, 0, -1);
  outer->restart();
  std::string first;
  for (int i = 0; i < 300; ++i) first.push_back(static_cast<char>(outer->readByte()));
  {
    std::unique_ptr<RootStream> inner(outer->makeWindow(1500, 400, PdfObject::makeNull()));
    inner->restart();
    EXPECT_EQ(readAll(*inner), bytes.substr(1500, 400));
  }
  std::string rest = readAll(*outer);
  EXPECT_EQ(first + rest, bytes);
}

// Skips the four bytes of "junk"; restart then returns to the new start.
TEST(FileStream, ShiftStartMovesTheWindow) {
  MemoryFile file("junk%PDF-1.4 body");
  auto stream = window(file, 0, -1);
  stream->shiftStart(4);
  EXPECT_EQ(stream->windowStart(), 4);
  stream->restart();
  EXPECT_EQ(stream->readByte(), '%');
  EXPECT_EQ(stream->position(), 5);
}

TEST(FileStream, DictionaryIsReachableOnlyWhenGiven) {
  MemoryFile file("data");
  auto plain = window(file, 0, -1);
  EXPECT_EQ(plain->dictionary(), nullptr);
  EXPECT_EQ(plain->rootStream(), plain.get());
  PdfObject dictionary = PdfObject::makeDict();
  ASSERT_TRUE(dictionary.isDict());
  // Taken before the move below, which leaves dictionary empty; the stream must hold this same
  // container.
  const PdfDict* dict = dictionary.dict();
  FileStream withDictionary(file.get(), 0, 4, std::move(dictionary));
  EXPECT_EQ(withDictionary.dictionary(), dict);
  EXPECT_EQ(dictionary.kind(), ObjectKind::None);
}

}  // namespace
}  // namespace pdffilter
