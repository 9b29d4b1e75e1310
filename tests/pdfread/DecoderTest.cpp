// The simple decoders and the filter factory that stacks them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pdfread/MemoryFile.h"
#include "pdfread/ParsedObject.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfFileBuilder.h"
#include "pdfread/PdfString.h"
#include "pdfread/streams/Ascii85Stream.h"
#include "pdfread/streams/AsciiHexStream.h"
#include "pdfread/streams/FileStream.h"
#include "pdfread/streams/FilterFactory.h"
#include "pdfread/streams/FilterPipeline.h"
#include "pdfread/streams/RunLengthStream.h"
#include "pdfread/streams/UndecodedStream.h"

namespace pdffilter {
namespace {

using test::MemoryFile;
using test::parseFirst;

// Length -1 lets the window run to the end of the file. It is handed out as a bare pointer because
// the decoders and makeFilterChain are given one; nothing here deletes it.
FileStream* windowOn(const MemoryFile& file) { return new FileStream(file.get(), 0, -1, PdfObject::makeNull()); }

// Runs one decoder over the whole of encoded and returns what it delivers. The decoder is
// restarted before the first read, and the loop ends at the first negative result, so a zero byte
// still counts as data.
template <typename Decoder>
std::string decode(const std::string& encoded) {
  MemoryFile file(encoded);
  Decoder decoder(windowOn(file));
  decoder.restart();
  std::string out;
  for (int c; (c = decoder.readByte()) >= 0;) {
    out.push_back(static_cast<char>(c));
    // A decoder that never reports its end is stopped after 4097 bytes; the checks below then fail
    // instead of the test hanging.
    if (out.size() > 4096) break;
  }
  // The end has to last: another read and a peek after the first -1 must give -1 again.
  EXPECT_EQ(decoder.readByte(), -1);
  EXPECT_EQ(decoder.peekByte(), -1);
  return out;
}

// Two digits make a byte and white space between them is skipped. A lone digit before the end
// marker is filled up with 0, so "41 4>" gives 41 40. A character that is no digit counts as digit
// 0, so "4G>" gives 40. Without the marker a zero byte follows the last full pair and a lone digit
// is lost: "414" gives 41 00. Expected texts holding a zero byte need their explicit length, as a
// plain literal would stop there.
TEST(AsciiHexStream, Decodes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"41 4>", std::string("\x41\x40")},
      {"48656C6c6F>", "Hello"},
      {" 4\n1\t42 >trailing", "AB"},
      {"4G>", std::string("\x40")},
      {">", ""},
      {"41", std::string("\x41\x00", 2)},  // no end marker: one zero byte more
      {"414", std::string("\x41\x00", 2)},
      {"", std::string("\x00", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(decode<AsciiHexStream>(c.in), c.out) << c.in;
}

// Restarting has to rewind the window beneath as well as the decoder's own state, or the read
// after the second restart would find no data left.
TEST(AsciiHexStream, PeekThenReadGiveTheSameByteAndRestartStartsOver) {
  MemoryFile file("4142>");
  AsciiHexStream decoder(windowOn(file));
  decoder.restart();
  EXPECT_EQ(decoder.peekByte(), 0x41);
  EXPECT_EQ(decoder.readByte(), 0x41);
  EXPECT_EQ(decoder.readByte(), 0x42);
  EXPECT_EQ(decoder.readByte(), -1);
  decoder.restart();
  EXPECT_EQ(decoder.readByte(), 0x41);
}

// Five characters give four bytes, and a shorter last group gives one byte fewer than it has
// characters: "87cURDZ" is a group of five and one of two, so 4 + 1 bytes. A single character
// gives none. The letter z stands for four zero bytes, and line ends inside a group are skipped.
// Unlike the hex decoder, a missing end marker adds no byte.
TEST(Ascii85Stream, Decodes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"z~>", std::string(4, '\0')},
      {"87cURDZ~>", "Hello"},
      {"87cUR\r\nDZ~>", "Hello"},
      {"87~>", "H"},  // a final group of two characters gives one byte
      {"87cURD]i,\"Ebo80~>", "Hello World!"},
      {"~>", ""},
      {"", ""},
      {"8", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode<Ascii85Stream>(c.in), c.out) << c.in;
}

// A length byte n below 128 is followed by n + 1 literal bytes, one above 128 by a byte to repeat
// 257 - n times, and 128 ends the data. So FE gives 257 - 254 = 3 copies and 81 gives 128, the
// longest run. The literal "\x03" "ab" is written in two pieces because a and b are hex digits and
// would otherwise join the escape.
TEST(RunLengthStream, Decodes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {std::string("\xFE\x41", 2), "AAA"},
      {std::string("\x80\x41\x42", 3), ""},
      {std::string("\x02xyz\xFF!\x80", 7), "xyz!!"},
      {std::string("\x00q", 2), "q"},
      {std::string("\x03"
                   "ab",
                   3),
       std::string("ab\xFF\xFF", 4)},  // cut-off literal bytes read as 0xFF
      {std::string("\x81", 1) + std::string(1, 'z'), std::string(128, 'z')},
  };
  for (const auto& c : cases) EXPECT_EQ(decode<RunLengthStream>(c.in), c.out);
}

// The file holds four bytes, yet none may come through: undecoded data must not pass for decoded
// data. isBinaryData answers false even when asked with true, where a plain window would answer as
// asked.
TEST(UndecodedStream, IsEmptyDescribesNothingAndSaysWhy) {
  MemoryFile file("data");
  UndecodedStream decoder(windowOn(file), "JBIG2Decode");
  decoder.restart();
  EXPECT_EQ(decoder.readByte(), -1);
  EXPECT_EQ(decoder.peekByte(), -1);
  std::uint8_t block[4];
  EXPECT_EQ(decoder.readBlock(block, 4), 0);
  EXPECT_EQ(decoder.status(), StreamStatus::UnsupportedFilter);
  EXPECT_STREQ(decoder.filterName(), "JBIG2Decode");
  EXPECT_EQ(decoder.filterChainText(""), nullptr);
  EXPECT_FALSE(decoder.isBinaryData(true));

  // A name is kept to its first bytes; an entry that is no name has none.
  const std::string longName(200, 'N');
  UndecodedStream cut(windowOn(file), longName.c_str());
  EXPECT_EQ(std::string(cut.filterName()), longName.substr(0, UndecodedStream::kMaxName));
  // The third argument replaces the status that the first decoder above had without it,
  // UnsupportedFilter.
  UndecodedStream unnamed(windowOn(file), nullptr, StreamStatus::LimitReached);
  EXPECT_EQ(unnamed.filterName(), nullptr);
  EXPECT_EQ(unnamed.status(), StreamStatus::LimitReached);
}

// The kinds of a chain, top first.
std::vector<StreamKind> kinds(PdfStream* top) {
  std::vector<StreamKind> out;
  auto* pipeline = dynamic_cast<FilterPipeline*>(top);
  // A chain without filters is no pipeline, only the window, so its own kind is the whole answer.
  if (pipeline == nullptr) return {top->kind()};
  // Stage 0 is the one next to the source, so counting down lists the top first. The source is not
  // among the stages and is added after them.
  for (std::int32_t i = pipeline->stageCount() - 1; i >= 0; --i) out.push_back(pipeline->stage(i)->kind());
  out.push_back(pipeline->source()->kind());
  return out;
}

// The first filter in the array sits next to the file and the last on top, so [/A85 /Fl] reads
// Flate, Ascii85, File from the top. A filter that can't be decoded shows as Eof and ends the
// building: in [/JBIG2Decode /AHx] no hex decoder follows it. Names are matched by case, /Crypt
// adds no stage, a null /Filter gives way to /F, and a /Filter that is neither name nor array
// leaves the bare window.
TEST(FilterFactory, StacksOneDecoderPerFilterInOrder) {
  using K = StreamKind;
  struct Case {
    const char* dictionary;
    std::vector<StreamKind> chain;
  } cases[] = {
      {"<< /Length 3 >>", {K::File}},
      {"<< /Filter /AHx >>", {K::AsciiHex, K::File}},
      {"<< /Filter /ASCIIHexDecode >>", {K::AsciiHex, K::File}},
      {"<< /F /A85 >>", {K::Ascii85, K::File}},
      {"<< /Filter null /F /RL >>", {K::RunLength, K::File}},
      {"<< /Filter [/A85 /Fl] >>", {K::Flate, K::Ascii85, K::File}},
      {"<< /Filter [/AHx /RL /A85] >>", {K::Ascii85, K::RunLength, K::AsciiHex, K::File}},
      {"<< /Filter /LZWDecode >>", {K::Lzw, K::File}},
      {"<< /Filter [/AHx /LZW /RL] >>", {K::RunLength, K::Lzw, K::AsciiHex, K::File}},
      {"<< /Filter /JBIG2Decode >>", {K::Eof, K::File}},
      {"<< /Filter /JPXDecode >>", {K::Eof, K::File}},
      {"<< /Filter /ahx >>", {K::Eof, K::File}},
      {"<< /Filter [/AHx 5] >>", {K::Eof, K::AsciiHex, K::File}},
      {"<< /Filter [/JBIG2Decode /AHx] >>", {K::Eof, K::File}},
      {"<< /Filter /CCITTFaxDecode /DecodeParms << /K -1 >> >>", {K::Eof, K::File}},
      {"<< /Filter [/Crypt /AHx] >>", {K::AsciiHex, K::File}},
      {"<< /Filter 7 >>", {K::File}},
      {"<< /Filter [] >>", {K::File}},
  };
  for (const auto& c : cases) {
    MemoryFile file("data");
    PdfObject dictionary = parseFirst(c.dictionary);
    ASSERT_TRUE(dictionary.isDict()) << c.dictionary;
    std::unique_ptr<PdfStream> top(makeFilterChain(windowOn(file), dictionary));
    ASSERT_NE(top, nullptr) << c.dictionary;
    EXPECT_EQ(kinds(top.get()), c.chain) << c.dictionary;
  }
}

// Data deflated times times over.
std::string deflated(std::string data, int times) {
  // Each round compresses the result of the one before, so it takes the same number of Flate
  // filters to get data back; zero rounds return it unchanged.
  for (int i = 0; i < times; ++i) data = test::PdfFileBuilder::compress(data);
  return data;
}

// Hexadecimal digits without the end marker.
std::string hex(const std::string& data) {
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15; a negative char would index outside the digits.
  for (unsigned char c : data) {
    out += "0123456789ABCDEF"[c >> 4];
    out += "0123456789ABCDEF"[c & 15];
  }
  return out;
}

// Each name gets a leading space and slash, so "Fl" twice gives " /Fl /Fl", ready to stand between
// array brackets.
std::string repeatedFilter(const char* name, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += std::string(" /") + name;
  return out;
}

// What a chain delivers, why its data ended and in which filter it failed.
TEST(FilterFactory, ChainsSayWhyTheirDataEnded) {
  using S = StreamStatus;
  // Its first two bytes are the zlib header alone, which the cases below use as data cut off
  // before any content.
  const std::string zlib = test::PdfFileBuilder::compress("hello, world");
  struct Case {
    std::string filters, data;
    std::string decoded;
    StreamStatus status;
    const char* failed;  // the failed stage's filter, "" for none, "?" for one without a name
  } cases[] = {
      {"/Length 3", "abc", "abc", S::EndOfData, ""},
      {"/Filter /AHx", "41 42>", "AB", S::EndOfData, ""},
      {"/Filter /AHx", "4142", std::string("AB\0", 3), S::CorruptData, "ASCIIHexDecode"},
      {"/Filter /AHx", "41x2>", std::string("A\x02", 2), S::CorruptData, "ASCIIHexDecode"},
      {"/Filter /A85", "87cURDZ~>", "Hello", S::EndOfData, ""},
      {"/Filter /A85", "87cURDZ", "Hello", S::CorruptData, "ASCII85Decode"},
      {"/Filter /RL", std::string("\xFE\x41\x80", 3), "AAA", S::EndOfData, ""},
      {"/Filter /RL",
       std::string("\x03"
                   "ab",
                   3),
       "ab\xFF\xFF", S::CorruptData, "RunLengthDecode"},
      {"/Filter /Fl", zlib, "hello, world", S::EndOfData, ""},
      {"/Filter /Fl", zlib.substr(0, 2), "", S::CorruptData, "FlateDecode"},
      {"/Filter /Fl", "not zlib", "", S::CorruptData, "FlateDecode"},
      {"/Filter /Fl /DecodeParms << /Predictor 12 /Columns 0 >>", zlib, "", S::CorruptData, "FlateDecode"},
      {"/Filter [/AHx /Fl]", hex(zlib), "hello, world", S::EndOfData, ""},
      {"/Filter [/AHx /Fl]", hex(zlib.substr(0, 2)) + ">", "", S::CorruptData, "FlateDecode"},
      {"/Filter [/AHx /Fl]", "78x" + hex(zlib.substr(1)) + ">", "", S::CorruptData, "ASCIIHexDecode"},
      {"/Filter /JBIG2Decode", "abc", "", S::UnsupportedFilter, "JBIG2Decode"},
      {"/Filter /CCF /DecodeParms << /K -1 /Columns 8 >>", "abc", "", S::UnsupportedFilter, "CCF"},
      {"/Filter [/JPXDecode /AHx]", "41>", "", S::UnsupportedFilter, "JPXDecode"},
      {"/Filter [/JPXDecode /Fl]", zlib, "", S::UnsupportedFilter, "JPXDecode"},
      {"/Filter [/AHx /NoSuchFilter]", "41>", "", S::UnsupportedFilter, "NoSuchFilter"},
      {"/Filter [/AHx 7]", "41>", "", S::UnsupportedFilter, "?"},
      {"/Filter [" + repeatedFilter("Fl", FilterPipeline::kMaxStages) + "]", deflated("x", FilterPipeline::kMaxStages),
       "x", S::EndOfData, ""},
      {"/Filter [" + repeatedFilter("Fl", FilterPipeline::kMaxStages + 1) + "]",
       deflated("x", FilterPipeline::kMaxStages + 1), "", S::LimitReached, "?"},
  };
  // When several stages suffer, the one nearest the file is blamed: the stray x in "78x" shifts
  // all later digits and leaves Flate without output, yet the hex filter is named. hex(zlib)
  // without its end marker still ends well, since Flate is finished before the marker is missed.
  // Decoders report their full name, undecoded filters the spelling in the dictionary, such as
  // CCF. Exactly kMaxStages filters work; one more gives no data at all.
  for (const Case& c : cases) {
    // Cut short because the lists of repeated filters are long.
    SCOPED_TRACE(c.filters.substr(0, 60));
    MemoryFile file(c.data);
    PdfObject dictionary = parseFirst("<< " + c.filters + " >>");
    ASSERT_TRUE(dictionary.isDict());
    PdfObject chain = PdfObject::makeStream(makeFilterChain(windowOn(file), dictionary));
    ASSERT_TRUE(chain.isStream());
    std::string out(4096, '\0');
    chain.stream()->restart();
    // Asking for far more than any case delivers drives the chain to its end, so the status and
    // failed stage checked below are final. The count returned trims the buffer to the bytes
    // delivered.
    out.resize(static_cast<std::size_t>(chain.stream()->readBlock(reinterpret_cast<std::uint8_t*>(out.data()), 4096)));
    EXPECT_EQ(out, c.decoded);
    EXPECT_EQ(chain.stream()->status(), c.status);
    auto* pipeline = dynamic_cast<FilterPipeline*>(chain.stream());
    const FilterStream* failed = pipeline != nullptr ? pipeline->failedStage() : nullptr;
    // Keeps apart no failed stage, "", and a failed stage without a name, "?"; a bare window has
    // no stages and so gives "".
    const char* name = failed == nullptr ? "" : failed->filterName() != nullptr ? failed->filterName() : "?";
    EXPECT_STREQ(name, c.failed);
  }
}

// Entries missing from the dictionary take their defaults: one colour, eight bits per component.
TEST(FilterFactory, ReadsFlateParametersFromTheMatchingDecodeParms) {
  PdfObject parameters = parseFirst("<< /Predictor 12 /Columns 5 >>");
  FlateParameters flate = flateParameters(parameters);
  EXPECT_EQ(flate.predictor, 12);
  EXPECT_EQ(flate.columns, 5);
  EXPECT_EQ(flate.colors, 1);
  EXPECT_EQ(flate.bitsPerComponent, 8);

  // Each entry falls back on its own: the real number 2.5 gives predictor 1 and the name /Eight
  // gives 8 bits, while the valid /Colors 3 beside them is kept.
  PdfObject odd = parseFirst("<< /Predictor 2.5 /Colors 3 /BitsPerComponent /Eight >>");
  flate = flateParameters(odd);
  EXPECT_EQ(flate.predictor, 1);
  EXPECT_EQ(flate.colors, 3);
  EXPECT_EQ(flate.bitsPerComponent, 8);

  EXPECT_EQ(flateParameters(PdfObject::makeNull()).predictor, 1);
}

TEST(FilterFactory, TopOfTheChainReachesTheStreamDictionaryAndDescribesTheChain) {
  MemoryFile file("48>");
  PdfObject dictionary = parseFirst("<< /Filter [/AHx /RL] /Length 3 >>");
  // Taken for comparing addresses: the window gets a copy of the object, and the copy must share
  // this dictionary, not duplicate it.
  const PdfDict* dict = dictionary.dict();
  auto* window = new FileStream(file.get(), 0, 3, PdfObject(dictionary));
  std::unique_ptr<PdfStream> top(makeFilterChain(window, dictionary));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->dictionary(), dict);
  EXPECT_EQ(top->rootStream(), window);
  // The caller owns the text. It lists the filters in dictionary order, from the file upwards,
  // each line starting with the given prefix and abbreviations written out; the window adds no
  // line.
  std::unique_ptr<PdfString> text(top->filterChainText("  "));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->data(), "  /ASCIIHexDecode filter\n  /RunLengthDecode filter\n");
  // A run-length decoder asks for a final stream, the hex decoder beneath
  // it for a non-final one, which a window answers as asked.
  EXPECT_FALSE(top->isBinaryData(false));
  // Directly on a window the decoder's own request for a final stream comes back as true, although
  // the caller passed false; above, the hex decoder in between turned it to false.
  RunLengthStream alone(new FileStream(file.get(), 0, 3, PdfObject()));
  EXPECT_TRUE(alone.isBinaryData(false));
}

}  // namespace
}  // namespace pdffilter
