#include "pdfread/PdfLexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfread/MemoryFile.h"
#include "pdfread/PdfString.h"
#include "pdfread/streams/FileStream.h"

namespace pdffilter {
namespace {

// Tokens of a text written as kind:value, e.g. int:5, str:abc, name:A.
std::vector<std::string> tokens(const std::string& text) {
  test::MemoryFile file(text);
  PdfObject window = PdfObject::makeStream(new FileStream(file.get(), 0, -1, PdfObject::makeNull()));
  PdfLexer lexer(std::move(window));
  std::vector<std::string> out;
  for (int guard = 0; guard < 100; ++guard) {
    PdfObject token = lexer.nextToken();
    char number[64];
    switch (token.kind()) {
      case ObjectKind::Eof: return out;
      case ObjectKind::Integer: out.push_back("int:" + std::to_string(token.integer())); break;
      case ObjectKind::Real:
        std::snprintf(number, sizeof number, "real:%g", token.real());
        out.push_back(number);
        break;
      case ObjectKind::Boolean: out.push_back(token.boolean() ? "true" : "false"); break;
      case ObjectKind::Null: out.push_back("null"); break;
      case ObjectKind::Error: out.push_back("error"); break;
      case ObjectKind::String:
        out.push_back("str:" + std::string(token.string()->data(), static_cast<std::size_t>(token.string()->length())));
        break;
      case ObjectKind::Name: out.push_back(std::string("name:") + token.text()); break;
      case ObjectKind::Cmd: out.push_back(std::string("cmd:") + token.text()); break;
      default: out.push_back("?"); break;
    }
  }
  return out;
}

using Tokens = std::vector<std::string>;

// An octal escape takes at most three digits, so \1012 is A followed by 2, and \777 keeps only its
// low eight bits. A backslash before a line end removes both, while a bare line end stays as
// written. A string left open ends with the input, and an odd hex digit is completed with a zero.
TEST(PdfLexer, Strings) {
  struct Case {
    std::string in;
    Tokens out;
  } cases[] = {
      {"(a(b)c)", {"str:a(b)c"}},
      {"(a\\)b)", {"str:a)b"}},
      {"(abc", {"str:abc"}},
      {"(\\101\\1012)", {"str:AA2"}},
      {"(\\0)", {std::string("str:\0", 5)}},
      {"(\\777)", {"str:\xFF"}},
      {"(a\\\r\nb)", {"str:ab"}},
      {"(a\\\nb\\\rc)", {"str:abc"}},
      {"(\\n\\r\\t\\b\\f\\q\\\\)", {"str:\n\r\t\b\fq\\"}},
      {"(line\r\nend)", {"str:line\r\nend"}},
      {"(a\\", {"str:a"}},
      {"<48 65 6C6C6F>", {"str:Hello"}},
      {"<4>", {"str:\x40"}},
      {"<4G>", {"str:\x40"}},
      {"<>", {"str:"}},
      {"<414", {"str:A\x40"}},
      {"<<", {"cmd:<<"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens(c.in), c.out) << c.in;
}

TEST(PdfLexer, LongStringsAreAssembledFromChunks) {
  // Sizes just below, at and above 128 and a multiple of it try the places where one chunk gives
  // way to the next.
  for (std::size_t size : {127u, 128u, 129u, 256u, 1000u}) {
    std::string body(size, 'q');
    // A different last byte shows whether the end of the body was lost or repeated.
    body[size - 1] = 'z';
    EXPECT_EQ(tokens("(" + body + ")"), Tokens{"str:" + body}) << size;
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) hex += "71";
    EXPECT_EQ(tokens("<" + hex + ">"), Tokens{"str:" + std::string(size, 'q')}) << size;
  }
}

TEST(PdfLexer, NamesAndKeywords) {
  struct Case {
    std::string in;
    Tokens out;
  } cases[] = {
      {"/A#42", {"name:AB"}},
      {"/A#4 /x", {"name:A\x40", "name:x"}},
      {"/A#4 x", {"name:A\x40x"}},
      {"/A#zz", {"name:A#zz"}},
      {"/A#00B", {"name:A"}},
      {std::string("/A\0B /C", 7), {"name:A", "name:C"}},
      {"/ /B", {"name:", "name:B"}},
      {"/(x)", {"name:", "str:x"}},
      {"/a\xC0\x01", {"name:a\xC0\x01"}},
      {"true false null truex", {"true", "false", "null", "cmd:truex"}},
      {"True", {"cmd:True"}},
      {"obj<<", {"cmd:obj", "cmd:<<"}},
      {"[1]", {"cmd:[", "int:1", "cmd:]"}},
      {"{ } ) > >>", {"error", "error", "error", "error", "cmd:>>"}},
      {") 7", {"error", "int:7"}},
      // The common texts are shared; tokens that begin or end like them
      // but run longer are their own (the sanitizer builds see a compare
      // that ran past the shared texts).
      {"/TypeX /Outlinesss trForueFoFo endstreamX",
       {"name:TypeX", "name:Outlinesss", "cmd:trForueFoFo", "cmd:endstreamX"}},
      {"/Type R endstream", {"name:Type", "cmd:R", "cmd:endstream"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens(c.in), c.out) << c.in;
}

// At most 127 bytes are kept. The next byte is read to find the token too long and is then
// dropped, and what follows is read as a new token, so the y and z of the name come back as a
// keyword.
TEST(PdfLexer, OverlongNamesAndKeywordsAreCut) {
  std::string name(130, 'n');
  name[127] = 'X';  // byte 128 is lost
  name[128] = 'y';
  name[129] = 'z';
  EXPECT_EQ(tokens("/" + name), (Tokens{"name:" + std::string(127, 'n'), "cmd:yz"}));
  std::string keyword(129, 'k');
  keyword[128] = 'w';
  EXPECT_EQ(tokens(keyword), (Tokens{"cmd:" + std::string(127, 'k'), "cmd:w"}));
}

// Names, keywords and numbers are read in place from the window's buffer
// and bytewise where it runs out: a token cut by the buffer's end reads as
// one that is not.
TEST(PdfLexer, TokensAcrossTheBufferEndReadAsWhole) {
  const std::string overlong(130, 'n');
  // The explicit length of 13 carries the zero byte into the text. The 126 letters at the end
  // leave just one place, which the escape #41 fills, so the longest name ends in an escape.
  const std::string text = "/MediaBox /A#42C 1234567 -89.5 endobj /" + overlong + std::string(" /T\0x truex /", 13) +
                           std::string(126, 'm') + "#41";
  const Tokens expected = {"name:MediaBox", "name:ABC",
                           "int:1234567",   "real:-89.5",
                           "cmd:endobj",    "name:" + std::string(127, 'n'),
                           "cmd:nn",        "name:T",
                           "cmd:truex",     "name:" + std::string(126, 'm') + "A"};
  // Each shift puts spaces in front, so that over the whole loop the end of the buffer falls on
  // every byte of the text once or more.
  for (std::int32_t shift = 0; shift <= FileStream::kBufferSize; ++shift) {
    EXPECT_EQ(tokens(std::string(static_cast<std::size_t>(shift), ' ') + text), expected) << shift;
  }
}

TEST(PdfLexer, Numbers) {
  struct Case {
    std::string in;
    Tokens out;
  } cases[] = {
      {"-", {"int:0"}},
      {"-.5", {"real:-0.5"}},
      {"3.", {"real:3"}},
      {"1.2.3", {"real:1.2", "real:0.3"}},
      {".", {"real:0"}},
      // A plus sign is a number's sign; one before no number stays a word.
      {"-17 +4", {"int:-17", "int:4"}},
      {"+.5 +3.25", {"real:0.5", "real:3.25"}},
      {"[0 0 +300 +400]", {"cmd:[", "int:0", "int:0", "int:300", "int:400", "cmd:]"}},
      {"+ +x ++1", {"cmd:+", "cmd:+x", "cmd:++1"}},
      {"0042", {"int:42"}},
      {"1e5", {"int:1", "cmd:e5"}},
      {"4294967297", {"int:1"}},  // wraps in 32 bits
      {"12abc", {"int:12", "cmd:abc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens(c.in), c.out) << c.in;
}

// An integer is read as its low 32 bits (a permissions word written
// unsigned reads as meant) and kept whole for offsets and lengths past
// 4 GiB; one of more than 18 significant digits is kept as a value beyond
// every file, of its sign, with the same low bits.
TEST(PdfLexer, IntegersAreKeptWholeBesideTheirThirtyTwoBits) {
  constexpr std::int64_t kBeyond = std::int64_t{1} << 62;
  struct Case {
    const char* in;
    std::int32_t low;
    std::int64_t wide;  // kBeyond, -kBeyond: at least that far out
  } cases[] = {
      {"4294967297", 1, 4294967297},
      {"4294967292", -4, 4294967292},
      {"-5000000000", -705032704, -5000000000},
      {"+8589934593", 1, 8589934593},
      {"0000000000000000000004294967296", 0, 4294967296},
      {"123456789012345678", -1506741426, 123456789012345678},
      {"99999999999999999999999", -159383553, kBeyond},
      {"-99999999999999999999999", 159383553, -kBeyond},
  };
  for (const Case& c : cases) {
    test::MemoryFile file(c.in);
    PdfLexer lexer(PdfObject::makeStream(new FileStream(file.get(), 0, -1, PdfObject::makeNull())));
    const PdfObject token = lexer.nextToken();
    ASSERT_TRUE(token.isInt()) << c.in;
    EXPECT_EQ(token.integer(), c.low) << c.in;
    if (c.wide == kBeyond) {
      EXPECT_GE(token.wideInteger(), kBeyond) << c.in;
    } else if (c.wide == -kBeyond) {
      EXPECT_LE(token.wideInteger(), -kBeyond) << c.in;
    } else {
      EXPECT_EQ(token.wideInteger(), c.wide) << c.in;
    }
  }
}

TEST(PdfLexer, CommentsAndWhiteSpace) {
  // A comment ends at CR or LF alone, or at the end of input.
  EXPECT_EQ(tokens("1 % note\n2%x\r3 %end"), (Tokens{"int:1", "int:2", "int:3"}));
  EXPECT_EQ(tokens("% only"), Tokens{});
  EXPECT_EQ(tokens("\t\v\f\r\n 5"), Tokens{"int:5"});
  // A form feed is white space between tokens but does not end a keyword.
  EXPECT_EQ(tokens("a\fb c"), (Tokens{"cmd:a\fb", "cmd:c"}));
}

TEST(PdfLexer, EndOfInputGivesEofForever) {
  test::MemoryFile file("x");
  PdfObject window = PdfObject::makeStream(new FileStream(file.get(), 0, -1, PdfObject::makeNull()));
  PdfLexer lexer(std::move(window));
  PdfObject token = lexer.nextToken();
  EXPECT_TRUE(token.isCmd("x"));
  for (int i = 0; i < 3; ++i) {
    token = lexer.nextToken();
    EXPECT_EQ(token.kind(), ObjectKind::Eof);
  }
  EXPECT_EQ(lexer.nextByte(), -1);
  EXPECT_EQ(lexer.peekNextByte(), -1);
}

TEST(PdfLexer, SkipToLineEndConsumesOneLineEnd) {
  for (const char* text : {"stream\r\nX", "stream\nX", "stream\rX", "stream  \nX"}) {
    test::MemoryFile file(text);
    PdfObject window = PdfObject::makeStream(new FileStream(file.get(), 0, -1, PdfObject::makeNull()));
    PdfLexer lexer(std::move(window));
    PdfObject token = lexer.nextToken();
    lexer.skipToLineEnd();
    EXPECT_EQ(lexer.nextByte(), 'X') << text;
  }
}

}  // namespace
}  // namespace pdffilter
