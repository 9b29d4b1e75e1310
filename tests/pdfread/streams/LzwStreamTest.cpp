// LZW data written by Ghostscript's LZWEncode filter (both code-width
// rules, with and without PNG and TIFF predictors), decoded by LzwStream
// alone and through the filter factory; and code sequences made here that
// break the format's rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pdfread/MemoryFile.h"
#include "pdfread/ParsedObject.h"
#include "pdfread/streams/DecoderTestSource.h"
#include "pdfread/streams/FileStream.h"
#include "pdfread/streams/FilterFactory.h"
#include "pdfread/streams/LzwStream.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::DecoderTestSource;

bool haveGhostscript() { return test::runShell("gs --version").status == 0; }

// The data through Ghostscript's LZWEncode with the given parameters
// dictionary entries.
Bytes ghostscriptLzw(const Bytes& data, const std::string& parameters) {
  test::ScratchFolder folder;
  const std::string in = folder.file("in.bin");
  const std::string out = folder.file("out.bin");
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  const test::CommandOutput run = test::runShell(
      "gs -q -dNODISPLAY -dNOPAUSE -dBATCH -dNOSAFER -c \"/i (" + in + ") (r) file def /o (" + out + ") (w) file << " +
      parameters +
      " >> /LZWEncode filter def /b 65536 string def { i b readstring exch o exch writestring not {exit} if } loop "
      "o closefile quit\"");
  EXPECT_EQ(run.status, 0) << run.text;
  std::ifstream file(out, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What LZW is used for: text, picture rows, and the extremes of the table
// (bytes that never repeat and one byte over and over, whose strings grow
// to the longest the table holds).
std::vector<std::pair<const char*, Bytes>> samples() {
  std::mt19937 random(11);
  Bytes text;
  const char* words[] = {"stream", "endstream", "obj", "0 0 612 792", "BT", "ET", "Tj", "/F1 12 Tf", "q", "Q"};
  while (text.size() < 300'000) {
    const std::string word = words[random() % 10];
    text.insert(text.end(), word.begin(), word.end());
    text.push_back(random() % 7 == 0 ? '\n' : ' ');
  }
  Bytes noise(70'000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  Bytes rows;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) rows.push_back(static_cast<std::uint8_t>((x / 9 + y / 7) % 3 == 0 ? 255 : x + y));
  }
  return {{"empty", {}},    {"one byte", {'A'}}, {"text", text},
          {"noise", noise}, {"rows", rows},      {"one byte repeated", Bytes(2'000'000, 'x')}};
}

TEST(LzwStream, DecodesWhatGhostscriptEncodedWithEitherCodeWidthRule) {
  if (!haveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
  for (const auto& [name, data] : samples()) {
    for (int early : {0, 1}) {
      SCOPED_TRACE(std::string(name) + " EarlyChange " + std::to_string(early));
      const Bytes encoded = ghostscriptLzw(data, "/EarlyChange " + std::to_string(early));
      ASSERT_FALSE(encoded.empty());
      LzwStream whole(new DecoderTestSource(encoded), early != 0);
      EXPECT_EQ(test::readAll(whole), data);
      EXPECT_EQ(whole.status(), StreamStatus::EndOfData);
      LzwStream mixed(new DecoderTestSource(encoded), early != 0);
      EXPECT_EQ(test::readAllInRuns(mixed, {1, 7, 0, 4096, 65536, 3}), data);
      // A restart decodes the same bytes again.
      EXPECT_EQ(test::readAll(mixed), data);
    }
  }
}

// Rows with the predictors Ghostscript's encoder applies, through the
// factory from a stream dictionary as a file gives it.
TEST(LzwStream, PredictedRowsDecodeThroughTheFactory) {
  if (!haveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
  std::mt19937 random(5);
  Bytes image;
  for (int i = 0; i < 120 * 80 * 3; ++i) image.push_back(static_cast<std::uint8_t>(i / 360 + random() % 4));
  const char* parameters[] = {
      "/Predictor 2 /Columns 120 /Colors 3",
      "/Predictor 12 /Columns 360",
      "/Predictor 15 /Columns 120 /Colors 3 /BitsPerComponent 8",
      "/Predictor 11 /Columns 240 /Colors 3 /BitsPerComponent 4",
      "/Predictor 14 /Columns 120 /Colors 3 /EarlyChange 0",
  };
  for (const char* p : parameters) {
    SCOPED_TRACE(p);
    const Bytes encoded = ghostscriptLzw(image, p);
    test::MemoryFile file(std::string(encoded.begin(), encoded.end()));
    const PdfObject dictionary = test::parseFirst("<< /Filter /LZWDecode /DecodeParms << " + std::string(p) + " >> >>");
    PdfStream* chain = makeFilterChain(new FileStream(file.get(), 0, -1, PdfObject::makeNull()), dictionary);
    ASSERT_NE(chain, nullptr);
    PdfObject held = PdfObject::makeStream(chain);
    EXPECT_EQ(test::readAll(*chain), image);
    EXPECT_EQ(chain->status(), StreamStatus::EndOfData);
  }
}

// Codes written most significant bit first, each as wide as a decoder
// that widens one code early reads it.
class CodeWriter {
 public:
  void clear() {
    put(256);
    defined_ = 0;
  }
  void put(int code) {
    const int next = 258 + (defined_ > 0 ? defined_ - 1 : 0);
    int width = 9;
    while (width < 12 && next + 1 >= (1 << width)) ++width;
    for (int bit = width - 1; bit >= 0; --bit) {
      bits_ = bits_ << 1 | ((code >> bit) & 1);
      if (++count_ == 8) {
        out_.push_back(static_cast<std::uint8_t>(bits_));
        bits_ = count_ = 0;
      }
    }
    if (code != 256 && code != 257 && next < 4096) ++defined_;
  }
  Bytes bytes() {
    Bytes out = out_;
    if (count_ > 0) out.push_back(static_cast<std::uint8_t>(bits_ << (8 - count_)));
    return out;
  }

 private:
  Bytes out_;
  unsigned bits_ = 0;
  int count_ = 0;
  int defined_ = 0;
};

TEST(LzwStream, DataThatBreaksTheRulesEndsWithWhatCameBefore) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    std::string decoded;
    StreamStatus status;
  } cases[] = {
      {"two literals", {256, 'A', 'B', 257}, "AB", StreamStatus::EndOfData},
      {"no clear first", {'A', 'B', 257}, "AB", StreamStatus::EndOfData},
      {"a string being defined", {256, 'A', 258, 257}, "AAA", StreamStatus::EndOfData},
      {"clear in the middle", {256, 'A', 'B', 256, 'C', 258, 257}, "ABCCC", StreamStatus::EndOfData},
      {"code beyond the table", {256, 'A', 'B', 300, 'C', 257}, "AB", StreamStatus::CorruptData},
      {"a string first after a clear", {256, 258, 257}, "", StreamStatus::CorruptData},
      {"no end code", {256, 'A', 'B'}, "AB", StreamStatus::CorruptData},
      {"nothing", {}, "", StreamStatus::CorruptData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodeWriter writer;
    for (int code : c.codes) code == 256 ? writer.clear() : writer.put(code);
    LzwStream stream(new DecoderTestSource(writer.bytes()));
    const Bytes decoded = test::readAll(stream);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.decoded);
    EXPECT_EQ(stream.status(), c.status);
  }
}

// Without a clear, a full table's codes keep their strings: literals go on
// as literals, and a code defined early still gives its two bytes.
TEST(LzwStream, AFullTableWithoutAClearKeepsItsCodes) {
  CodeWriter writer;
  writer.clear();
  std::string expected;
  std::mt19937 random(9);
  for (int i = 0; i < 6000; ++i) {
    const int literal = 'a' + static_cast<int>(random() % 26);
    writer.put(literal);
    expected.push_back(static_cast<char>(literal));
  }
  // 258 is the first two literals; 4095 the 3838th and 3839th.
  writer.put(258);
  expected += expected.substr(0, 2);
  writer.put(4095);
  expected += expected.substr(3837, 2);
  writer.put(257);
  LzwStream stream(new DecoderTestSource(writer.bytes()));
  const Bytes decoded = test::readAll(stream);
  EXPECT_EQ(std::string(decoded.begin(), decoded.end()), expected);
  EXPECT_EQ(stream.status(), StreamStatus::EndOfData);
}

TEST(LzwStream, TruncatedDataGivesAPrefixOfTheDecodedBytes) {
  if (!haveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
  const Bytes data = samples()[2].second;
  const Bytes encoded = ghostscriptLzw(data, "");
  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, encoded.size() / 3, encoded.size() - 1}) {
    SCOPED_TRACE(cut);
    LzwStream stream(new DecoderTestSource(Bytes(encoded.begin(), encoded.begin() + static_cast<long>(cut))));
    const Bytes decoded = test::readAll(stream);
    ASSERT_LE(decoded.size(), data.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), data.begin()));
    EXPECT_EQ(stream.status(), StreamStatus::CorruptData);
  }
}

}  // namespace
}  // namespace pdffilter
