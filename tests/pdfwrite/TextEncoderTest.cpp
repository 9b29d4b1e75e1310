/*
 * Checks the ASCII85 and hex encoders by the exact text they write to a scratch file. The helpers
 * run an encoder over captureStream and split the result into lines. Short inputs have fixed
 * expected texts, line lengths are worked out from group counts, and random data is decoded back
 * by the harness's separate decoders. An ASCII85 encoder needs its put calls followed by finish,
 * which writes the partial group and the end marker.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pdfwrite/Ascii85Encoder.h"
#include "pdfwrite/AsciiHexEncoder.h"
#include "pdfwrite/SaveHarness.h"

namespace pdffilter {
namespace {

using test::captureStream;

// A fixed seed repeats the same bytes in each run, so a failure can be reproduced.
std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// start sets the column count the first line begins with. A piece of 0 hands over the data in one
// call.
std::string ascii85(const std::vector<std::uint8_t>& data, int start, std::size_t piece = 0) {
  return captureStream([&](StreamSink& sink) {
    Ascii85Encoder encoder(sink, start);
    // A step beyond the data size makes one put; empty data makes none and goes straight to
    // finish.
    if (piece == 0) piece = data.size() + 1;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      std::size_t n = std::min(piece, data.size() - at);
      ASSERT_EQ(encoder.put(data.data() + at, static_cast<std::uint32_t>(n)), 1);
    }
    ASSERT_EQ(encoder.finish(), 1);
  });
}

// The final line feed adds no empty entry, so the size is the number of lines written.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A partial group of n bytes gives n + 1 characters: the five bytes of "sure." become "F*2M7" and
// then "/c" for the last one.
TEST(Ascii85Encoder, SmallInputs) {
  struct Case {
    std::vector<std::uint8_t> input;
    std::string text;
  };
  const Case cases[] = {
      {{}, "~>\n"},
      {{0, 0, 0, 0}, "z~>\n"},
      {{0}, "!!~>\n"},
      {{0, 0, 0}, "!!!!~>\n"},  // a partial group is never "z"
      {{0, 0, 0, 0, 0}, "z!!~>\n"},
      {{'M', 'a', 'n', ' '}, "9jqo^~>\n"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "s8W-!~>\n"},
      {{'s', 'u', 'r', 'e', '.'}, "F*2M7/c~>\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii85(c.input, Ascii85Encoder::kStreamingStart), c.text) << c.text;
  }
}

TEST(Ascii85Encoder, LinesHold73CharactersAndTheBlockFormStartsShorter) {
  // No zero groups, so every group is five characters.
  std::vector<std::uint8_t> data(4 * 100, 0x41);
  std::vector<std::string> streaming = lines(ascii85(data, Ascii85Encoder::kStreamingStart));
  // 500 characters: 6 full lines, then 62 and the end marker on the same line.
  ASSERT_EQ(streaming.size(), 7u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(streaming[i].size(), 73u) << i;
  EXPECT_EQ(streaming[6].size(), 64u);
  EXPECT_EQ(streaming[6].substr(62), "~>");

  std::vector<std::string> block = lines(ascii85(data, Ascii85Encoder::kBlockStart));
  // The block form's first line is two characters shorter; the lines after it have the full width.
  EXPECT_EQ(block[0].size(), 71u);
  EXPECT_EQ(block[1].size(), 73u);
}

// 56 bytes are 14 groups, or 70 characters. One more byte adds two characters for 72, and two more
// add three for 73, which fills the line.
TEST(Ascii85Encoder, EndMarkerGoesOnANewLineWhenTheLineIsNearlyFull) {
  // Bytes of 0x41 give five characters per group, n + 1 for a partial one.
  struct Case {
    std::size_t bytes;
    std::vector<std::size_t> lineSizes;
  };
  const Case cases[] = {
      {56, {72}},     // 70 characters, count 70: 70 + 2 is not above 72
      {57, {72, 2}},  // 72 characters, count 72
      {58, {73, 2}},  // a full line ends in its own line feed
  };
  for (const auto& c : cases) {
    std::string text = ascii85(std::vector<std::uint8_t>(c.bytes, 0x41), Ascii85Encoder::kStreamingStart);
    std::vector<std::string> got = lines(text);
    ASSERT_EQ(got.size(), c.lineSizes.size()) << c.bytes;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].size(), c.lineSizes[i]) << c.bytes;
    EXPECT_EQ(text.substr(text.size() - 3), "~>\n");
  }
}

TEST(Ascii85Encoder, PiecesMakeTheSameTextAndDecodeBack) {
  std::vector<std::uint8_t> data = randomBytes(5000, 7);
  // Zero runs, some across piece boundaries.
  for (std::size_t i = 1000; i < 1013; ++i) data[i] = 0;
  // The 13 zeros start at 1000, a multiple of four, so they give three "z" groups and leave one
  // zero at the head of a mixed group.
  std::string whole = ascii85(data, Ascii85Encoder::kStreamingStart);
  // None of these sizes is a multiple of four, so groups are split between calls and the encoder
  // must carry the leftover bytes over.
  for (std::size_t piece : {1u, 3u, 7u, 1023u}) {
    EXPECT_EQ(ascii85(data, Ascii85Encoder::kStreamingStart, piece), whole) << piece;
  }
  EXPECT_EQ(test::decodeAscii85(whole), data);
  for (const std::string& line : lines(whole)) EXPECT_LE(line.size(), 73u);
}

// putLine ends with a line feed and putBlock does not. Digits are lower case, which decodeHex
// relies on.
TEST(AsciiHexEncoder, LinesAndBlocks) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(captureStream([&](StreamSink& sink) {
              AsciiHexEncoder hex(sink);
              ASSERT_EQ(hex.putLine(bytes.data(), 4), 1);
              ASSERT_EQ(hex.putLine(bytes.data(), 2), 1);
              ASSERT_EQ(hex.putBlock(bytes.data(), 4), 1);
            }),
            "000fa5ff\n000f\n000fa5ff");

  // Long inputs: a line stays one line, a block has no breaks at all.
  std::vector<std::uint8_t> data = randomBytes(5000, 3);
  std::string line = captureStream([&](StreamSink& sink) { AsciiHexEncoder(sink).putLine(data.data(), 5000); });
  std::string block = captureStream([&](StreamSink& sink) { AsciiHexEncoder(sink).putBlock(data.data(), 5000); });
  // Both forms write the same 10000 digits and differ only in the closing line feed.
  EXPECT_EQ(line, block + "\n");
  EXPECT_EQ(block.find('\n'), std::string::npos);
  EXPECT_EQ(test::decodeHex(block), data);
}

}  // namespace
}  // namespace pdffilter
