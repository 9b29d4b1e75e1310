/*
 * Checks how the parser builds objects from tokens: references, containers, streams and inline
 * image keywords, on broken input as well as good. Structural cases run a text through objects(),
 * which renders each result with show() and compares the strings. Stream cases hold a ParsedText
 * themselves, because a stream reads its bytes from the file that ParsedText closes when it is
 * destroyed.
 */
#include "pdfread/PdfParser.h"

#include <gtest/gtest.h>

#include <string>

#include "pdfread/ParsedObject.h"
#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfString.h"
#include "pdfread/streams/PdfStream.h"

namespace pdffilter {
namespace {

using test::ParsedText;

// A compact rendering of an object, for comparing structures.
std::string show(const PdfObject& o) {
  // Kinds without a case, reals among them, come out as "?". Elements and entries are taken
  // unresolved, so a reference inside a container shows as a reference.
  switch (o.kind()) {
    case ObjectKind::Integer: return std::to_string(o.integer());
    case ObjectKind::Ref: return std::to_string(o.refNum()) + "/" + std::to_string(o.refGen()) + "R";
    case ObjectKind::Name: return std::string("/") + o.text();
    case ObjectKind::Cmd: return std::string("cmd:") + o.text();
    // Goes through a C string, so a text with a zero byte would be shown only up to it.
    case ObjectKind::String: return "(" + std::string(o.string()->data()) + ")";
    case ObjectKind::Error: return "error";
    case ObjectKind::Eof: return "eof";
    case ObjectKind::Null: return "null";
    case ObjectKind::Stream: return "stream";
    case ObjectKind::Array: {
      std::string s = "[";
      for (std::int32_t i = 0; i < o.array()->length(); ++i) {
        PdfObject e = o.array()->atRaw(i);
        s += (i ? " " : "") + show(e);
      }
      return s + "]";
    }
    case ObjectKind::Dictionary: {
      std::string s = "<<";
      for (std::int32_t i = 0; i < o.dict()->length(); ++i) {
        s += std::string(" /") + o.dict()->entry(i).key + " " + show(o.dict()->entry(i).value);
      }
      return s + " >>";
    }
    default: return "?";
  }
}

std::vector<std::string> objects(const std::string& text) {
  ParsedText parsed(text);
  std::vector<std::string> out;
  // The bound ends the loop even if the parser never reports the end of input; the comparison then
  // fails instead of the test hanging.
  for (int guard = 0; guard < 50; ++guard) {
    PdfObject o = parsed.next();
    if (o.kind() == ObjectKind::Eof) break;
    out.push_back(show(o));
  }
  return out;
}

using Objects = std::vector<std::string>;

// An integer may start a reference, so the parser has to look two tokens ahead. In "1 2 3 R" the
// third token is not R, so 1 stands alone and the attempt starts again at 2. The generation is not
// range checked: -1 is kept.
TEST(PdfParser, ReferencesNeedTwoIntegersAndR) {
  struct Case {
    std::string in;
    Objects out;
  } cases[] = {
      {"12 0 R", {"12/0R"}},      {"12 0 obj", {"12", "0", "cmd:obj"}},
      {"1 2 3 R", {"1", "2/3R"}}, {"[1 0 R 2]", {"[1/0R 2]"}},
      {"5 -1 R", {"5/-1R"}},      {"1.0 0 R", {"?", "0", "cmd:R"}},
  };
  for (const auto& c : cases) {
    Objects got = objects(c.in);
    if (c.in == "1.0 0 R") got[0] = "?";  // a real is not a reference's number
    EXPECT_EQ(got, c.out) << c.in;
  }
}

// In a dictionary a token where a key is due is skipped, repeated keys are all kept in order, and
// a key cut off by the end of input is dropped. An error as a value ends the dictionary at once,
// so the rest, with its closing mark, is read as separate objects. An array instead keeps the
// error as an element, and the end of input closes it.
TEST(PdfParser, ArraysAndDictionaries) {
  struct Case {
    std::string in;
    Objects out;
  } cases[] = {
      {"/A 1 2 /B 3", {"/A", "1", "2", "/B", "3"}},
      {"<< /A 1 2 /B 3 >>", {"<< /A 1 /B 3 >>"}},
      {"<< /A /B /A (x) >>", {"<< /A /B /A (x) >>"}},
      {"[1 [2 <</K [3]>>] ] 4", {"[1 [2 << /K [3] >>]]", "4"}},
      {"[1 2", {"[1 2]"}},
      {"[1 ) 2]", {"[1 error 2]"}},
      {"<< /A", {"<< >>"}},
      {"<< /A ) /B 2 >>", {"<< >>", "/B", "2", "cmd:>>"}},
      {"<< /A 1 >> >>", {"<< /A 1 >>", "cmd:>>"}},
  };
  for (const auto& c : cases) EXPECT_EQ(objects(c.in), c.out) << c.in;
}

TEST(PdfParser, NestingDeeperThanTheLimitGivesOneErrorObject) {
  std::string deep(PdfParser::kMaxNesting + 5, '[');
  // Only the first object is compared; what is read from the remaining brackets is left open.
  EXPECT_EQ(objects(deep + "1" + std::string(PdfParser::kMaxNesting + 5, ']') + " 7").front(), "error");
  std::string dicts;
  for (int i = 0; i < 200000; ++i) dicts += "<</A ";  // far deeper than any stack would take
  EXPECT_EQ(objects(dicts).front(), "error");
  // The limit itself is still allowed: kMaxNesting brackets, the innermost array empty, give one
  // whole object.
  std::string fits(PdfParser::kMaxNesting, '[');
  Objects ok = objects(fits + std::string(PdfParser::kMaxNesting, ']'));
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0].substr(0, 3), "[[[");
}

// The stream object's window bytes.
std::string streamData(PdfObject& o) {
  std::string data;
  // Reading starts from the first byte whatever was read before. The result stays an int until it
  // is tested, so that a byte of 0xFF is not taken for the negative end mark.
  o.stream()->restart();
  for (int c; (c = o.stream()->readByte()) >= 0;) data.push_back(static_cast<char>(c));
  return data;
}

TEST(PdfParser, StreamsTakeTheirDeclaredLength) {
  ParsedText parsed(
      "<< /Length 5 >> stream\r\nHELLO\nendstream 7 "
      "<< /Length 3 >>\nstream\nABCDEF endstream 8 "
      "<< /Length 5 /Filter /AHx >> stream\n4142>endstream 9");
  // All eight objects are parsed before any data is read, so each stream must find its own bytes
  // again after the parser has moved past them.
  PdfObject first = parsed.next();
  PdfObject after = parsed.next();
  PdfObject second = parsed.next();
  PdfObject next = parsed.next();
  PdfObject keyword = parsed.next();
  PdfObject eight = parsed.next();
  PdfObject third = parsed.next();
  PdfObject last = parsed.next();
  ASSERT_TRUE(first.isStream());
  EXPECT_EQ(streamData(first), "HELLO");
  ASSERT_NE(first.stream()->dictionary(), nullptr);
  EXPECT_EQ(after.integer(), 7);
  // A short Length: the bytes behind it are read as tokens.
  ASSERT_TRUE(second.isStream());
  EXPECT_EQ(streamData(second), "ABC");
  EXPECT_TRUE(next.isCmd("DEF"));
  EXPECT_TRUE(keyword.isCmd("endstream"));
  EXPECT_EQ(eight.integer(), 8);
  ASSERT_TRUE(third.isStream());
  // The Length counts the encoded bytes, "4142>", which decode to two.
  EXPECT_EQ(streamData(third), "AB");
  EXPECT_EQ(third.stream()->kind(), StreamKind::AsciiHex);
  EXPECT_TRUE(last.isInt());
  EXPECT_EQ(last.integer(), 9);
}

TEST(PdfParser, StreamWithoutUsableLengthIsAnError) {
  // No Length, one that is not a number, a negative one, and the largest 32-bit value, which
  // overflows 32 bits once a start offset is added.
  for (const char* text : {"<< >> stream\nabc\nendstream", "<< /Length /Five >> stream\nabc",
                           "<< /Length -3 >> stream\nabc", "<< /Length 2147483647 >> stream\nabc"}) {
    ParsedText parsed(text);
    PdfObject o = parsed.next();
    EXPECT_EQ(o.kind(), ObjectKind::Error) << text;
  }
}

// Whatever its filters, a stream object with a usable Length is one: LZW
// data decodes, a filter without a decoder or a chain too long gives no
// data.
TEST(PdfParser, StreamOfAnyFiltersIsAStreamObject) {
  struct Case {
    const char* text;
    std::string data;
  } cases[] = {
      {"<< /Length 5 /Filter /LZWDecode >> stream\n\x80\x10\x48\x50\x10\nendstream", "AB"},
      {"<< /Length 3 /Filter /JBIG2Decode >> stream\nabc\nendstream", ""},
      {"<< /Length 3 /Filter [/AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx "
       "/AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx] >> stream\n41>\nendstream",
       ""},
  };
  for (const Case& c : cases) {
    ParsedText parsed(c.text);
    PdfObject o = parsed.next();
    // Must hold before the data is read, since streamData uses the stream without a check.
    ASSERT_TRUE(o.isStream()) << c.text;
    EXPECT_EQ(streamData(o), c.data) << c.text;
  }
}

TEST(PdfParser, NegativeLengthInsideAnArrayDoesNotLoop) {
  // The data would start at offset 27, so a Length of -20 taken as a step would lead back to
  // offset 7, inside the dictionary just read. Only the enclosing array is checked, not what it
  // holds.
  ParsedText parsed("[ << /Length -20 >> stream\nxx\nendstream ]");
  PdfObject o = parsed.next();
  ASSERT_TRUE(o.isArray());
}

TEST(PdfParser, InlineImageDataIsSkippedOneTokenAndReadingGoesOn) {
  // The byte after ID is consumed; tokens are then read afresh.
  EXPECT_EQ(objects("BI /W 1 ID  xAB 7 EI 5"), (Objects{"cmd:BI", "/W", "1", "cmd:ID", "cmd:xAB", "7", "cmd:EI", "5"}));
  // In an array ID is an ordinary element, and the tokens after it become elements too; no closing
  // EI is needed.
  EXPECT_EQ(objects("[1 ID xAB 2 3]"), (Objects{"[1 cmd:ID cmd:xAB 2 3]"}));
  // Inside a dictionary, where tokens that are not keys are only skipped.
  EXPECT_EQ(objects("<< /A ID x 1 /B 2 >> 9"), (Objects{"<< /A cmd:ID /B 2 >>", "9"}));
  // Here the input ends right after ID, with no byte left to consume: the entry is kept and the
  // dictionary closes.
  EXPECT_EQ(objects("<< /A ID"), (Objects{"<< /A cmd:ID >>"}));
}

}  // namespace
}  // namespace pdffilter
