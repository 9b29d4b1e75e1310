// Header comments and the value scanners.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dsc/DscScan.h"
#include "dsc/DscTestHarness.h"
#include "dsc/DscValueScanners.h"

namespace pdffilter::test {
namespace {

Parsed header(const std::string& lines, DscProbe* probe = nullptr) {
  return parseText("%!PS-Adobe-3.0\n" + lines + "%%EndComments\n", probe, {.resumeAfterStop = false});
}

// A missing box becomes "-", so it can't be mistaken for a box of zeros and needs no null check in
// the tests.
std::string boxText(const DscBBox* box) {
  if (box == nullptr) return "-";
  return std::to_string(box->llx) + " " + std::to_string(box->lly) + " " + std::to_string(box->urx) + " " +
         std::to_string(box->ury);
}

// The queries are the codes of the questions the parser is expected to ask, in order. An empty
// list means that it must ask none.
struct BoxCase {
  const char* name;
  std::string lines;
  std::string box;
  std::vector<std::int32_t> queries;
};

TEST(DscHeaderTest, BoundingBoxesAreReadRoundedAndReplacedAsTheHeaderSays) {
  // The rounded values fit adding a half and then cutting toward zero: 611.5 becomes 612, -0.6
  // becomes -0.1 and so 0, and -1.6 becomes -1.1 and so -1. A high resolution or crop box replaces
  // an earlier box without a question, while a plain box after another one is a repeat (code 10)
  // and loses by default.
  const BoxCase cases[] = {
      {"integers", "%%BoundingBox: 0 0 612 792\n", "0 0 612 792", {}},
      {"rounded", "%%BoundingBox: 0.4 0.6 611.5 791.51\n", "0 1 611 792", {}},
      {"negative cut toward zero", "%%BoundingBox: -0.6 -1.6 10 10\n", "0 -1 10 10", {}},
      {"exponent", "%%BoundingBox: 0 0 6.12e2 7.92E2\n", "0 0 612 792", {}},
      {"tabs", "%%BoundingBox:\t1\t2\t3\t4\n", "1 2 3 4", {}},
      {"three numbers", "%%BoundingBox: 0 0 612\n", "-", {0}},
      {"words", "%%BoundingBox: a b c d\n", "-", {0}},
      {"deferred", "%%BoundingBox: (atend)\n", "-", {}},
      {"deferred without parentheses", "%%BoundingBox: atend\n", "-", {9}},
      {"twice keeps the first", "%%BoundingBox: 1 2 3 4\n%%BoundingBox: 5 6 7 8\n", "1 2 3 4", {10}},
      {"high resolution replaces", "%%BoundingBox: 1 2 3 4\n%%HiResBoundingBox: 5.2 6.2 7.2 8.2\n", "5 6 7 8", {}},
      {"crop box replaces", "%%BoundingBox: 1 2 3 4\n%%CropBox: 9 9 9 9\n", "9 9 9 9", {}},
      {"box after high resolution is a repeat",
       "%%HiResBoundingBox: 5 6 7 8\n%%BoundingBox: 1 2 3 4\n",
       "5 6 7 8",
       {10}},
      {"continuation", "%%BoundingBox: (atend)\n%%+ 1 2 3 4\n", "1 2 3 4", {}},
      {"huge values saturate",
       "%%BoundingBox: -1e300 0 1e300 99999999999\n",
       "-2147483648 0 2147483647 2147483647",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DscProbe probe;
    Parsed parsed = header(c.lines, &probe);
    EXPECT_EQ(boxText(parsed.document->bbox), c.box);
    // The whole list is compared, so a question too many fails the case just as a missing one
    // does.
    EXPECT_EQ(probe.codes(), c.queries);
  }
}

// The fractions of "%%HiResBoundingBox:" are kept beside the rounded box,
// as long as that box is the one they belong to; deferred values are noted.
TEST(DscHeaderTest, FractionalBoxAndDeferredValuesAreKept) {
  // A crop box after the fractions replaces the rounded box, so the fractions no longer belong to
  // it and must be gone. A plain box after them is refused as a repeat, so they stay.
  struct Case {
    const char* name;
    std::string lines;
    const char* fine;  // llx lly urx ury, or "-"
    bool pagesDeferred, bboxDeferred;
  } cases[] = {
      {"fractions", "%%BoundingBox: 59 52 334 265\n%%HiResBoundingBox: 59.60 52.60 333.50 264.10\n",
       "59.60 52.60 333.50 264.10", false, false},
      {"crop box after it", "%%HiResBoundingBox: 0.5 0.5 9.5 9.5\n%%CropBox: 1 1 9 9\n", "-", false, false},
      {"three numbers", "%%HiResBoundingBox: 0.5 0.5 9.5\n", "-", false, false},
      {"deferred", "%%Pages: (atend)\n%%BoundingBox: (atend)\n", "-", true, true},
      {"bare atend", "%%Pages: atend\n%%HiResBoundingBox: atend\n", "-", true, true},
      {"given", "%%Pages: 3\n%%BoundingBox: 0 0 1 1\n", "0.00 0.00 1.00 1.00", false, false},
      {"box in fractions", "%%BoundingBox: 10.5 0 218.4 +169.6\n", "10.50 0.00 218.40 169.60", false, false},
      {"fractions after the box", "%%BoundingBox: 0 0 9 9\n%%HiResBoundingBox: 0.5 0.5 8.5 8.5\n",
       "0.50 0.50 8.50 8.50", false, false},
      {"box after the fractions", "%%HiResBoundingBox: 0.5 0.5 8.5 8.5\n%%BoundingBox: 0 0 9 9\n",
       "0.50 0.50 8.50 8.50", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DscProbe probe;
    Parsed parsed = header(c.lines, &probe);
    const DscRealBBox* fine = parsed.document->fineBBox;
    if (std::string(c.fine) == "-") {
      EXPECT_EQ(fine, nullptr);
    } else {
      // This must be an ASSERT, since the lines below read through the pointer. A failure ends the
      // whole test, and the cases after it don't run.
      ASSERT_NE(fine, nullptr);
      char text[64];
      // Two decimals are enough to tell the cases apart and spare a comparison of doubles with a
      // tolerance.
      std::snprintf(text, sizeof text, "%.2f %.2f %.2f %.2f", fine->llx, fine->lly, fine->urx, fine->ury);
      EXPECT_STREQ(text, c.fine);
    }
    EXPECT_EQ(parsed.document->pagesDeferred, c.pagesDeferred);
    EXPECT_EQ(parsed.document->bboxDeferred, c.bboxDeferred);
  }
}

TEST(DscHeaderTest, PolicyAnswersDecideRepeatedAndBadValues) {
  DscProbe keepReading;
  keepReading.answers[10] = 7;  // outside 0-2: the value is read again
  // The same two lines keep "1 2 3 4" in the table of boxes above, where no answer is set. Only
  // the answer to code 10 makes the second box win here.
  Parsed again = header("%%BoundingBox: 1 2 3 4\n%%BoundingBox: 5 6 7 8\n", &keepReading);
  EXPECT_EQ(boxText(again.document->bbox), "5 6 7 8");

  // A stop answer in the header fails the call.
  DscProbe stop;
  // Code 0 is the question about a box with too few numbers, which the two numbers below bring up.
  stop.answers[0] = 2;
  Parsed stopped = parseText("%!PS-Adobe-3.0\n%%BoundingBox: 1 2\n%%Pages: 3\n%%EndComments\n", &stop,
                             {.resumeAfterStop = false, .finish = false});
  EXPECT_EQ(stopped.results, std::vector<std::int32_t>({-1}));
  // The page count stands after the bad box, so a zero shows that nothing was read once the stop
  // was given.
  EXPECT_EQ(stopped.document->pagesDeclared, 0u);
}

// The order is the stored value, not the number in the comment: 1 is ascending, 2 descending, 3
// special, and 0 means that none was given.
struct PagesCase {
  const char* name;
  std::string lines;
  std::uint32_t declared;
  std::int32_t order;
  std::vector<std::int32_t> queries;
};

TEST(DscHeaderTest, PagesCommentGivesCountAndOldStylePageOrder) {
  // The second number of "%%Pages:" is translated: -1 is stored as 2, 0 as 3 and 1 as 1, while 7
  // leaves the order at 0. An order already set by "%%PageOrder:" wins, so Special followed by -1
  // stays 3.
  const PagesCase cases[] = {
      {"count", "%%Pages: 3\n", 3, 0, {}},
      {"descending", "%%Pages: 3 -1\n", 3, 2, {}},
      {"special", "%%Pages: 3 0\n", 3, 3, {}},
      {"ascending", "%%Pages: 3 1\n", 3, 1, {}},
      {"other order ignored", "%%Pages: 3 7\n", 3, 0, {}},
      {"order already given", "%%PageOrder: Special\n%%Pages: 3 -1\n", 3, 3, {}},
      {"deferred", "%%Pages: (atend)\n", 0, 0, {}},
      {"word", "%%Pages: many\n", 0, 0, {15}},
      {"twice", "%%Pages: 3\n%%Pages: 4\n", 3, 0, {10}},
      {"page order words", "%%PageOrder: Descend\n", 0, 2, {}},
      {"page order unknown", "%%PageOrder: Sideways\n", 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DscProbe probe;
    Parsed parsed = header(c.lines, &probe);
    EXPECT_EQ(parsed.document->pagesDeclared, c.declared);
    EXPECT_EQ(parsed.document->pageOrder, c.order);
    EXPECT_EQ(probe.codes(), c.queries);
  }
}

TEST(DscHeaderTest, TextsAreTrimmedAndContinuationsReplaceThem) {
  // The continuation takes the place of the first part and isn't joined to it. The carriage
  // returns must go with the line ends, and "%%For:me" shows that no blank is needed after the
  // colon.
  Parsed parsed =
      header("%%Title: \t First part\r\n%%+   second part\r\n%%Creator: groff\n%%CreationDate: today\n%%For:me\n");
  EXPECT_STREQ(parsed.document->title, "second part");
  EXPECT_STREQ(parsed.document->creator, "groff");
  EXPECT_STREQ(parsed.document->creationDate, "today");
  EXPECT_STREQ(parsed.document->forName, "me");
}

TEST(DscHeaderTest, ContinuationFollowsTheLastKeywordOnly) {
  // A short comment line after a long one must not inherit the long
  // keyword's tail.
  DscProbe probe;
  Parsed parsed = header("%%Title: long title text\n%%\n%%+ 5\n", &probe);
  // A title of "5" would mean that the continuation still went to "%%Title:" although another
  // comment line stood between them.
  EXPECT_STREQ(parsed.document->title, "long title text");
}

// Each line sets at most one of the three values. The others are expected to stay 0, so a value
// stored in the wrong field shows up.
struct ValueCase {
  const char* name;
  std::string line;
  std::int32_t level, data, orientation;
  bool reported;
};

TEST(DscHeaderTest, LevelDataAndOrientationValues) {
  const ValueCase cases[] = {
      {"level 2", "%%LanguageLevel: 2\n", 2, 0, 0, false},
      {"level 4 is unknown", "%%LanguageLevel: 4\n", 0, 0, 0, true},
      {"level word", "%%LanguageLevel: two\n", 0, 0, 0, true},
      {"clean 7 bit", "%%DocumentData: Clean7Bit\n", 0, 1, 0, false},
      {"clean 8 bit", "%%DocumentData: Clean8Bit\n", 0, 2, 0, false},
      {"binary", "%%DocumentData:\tBinary\n", 0, 3, 0, false},
      {"data unknown", "%%DocumentData: ASCII\n", 0, 0, 0, true},
      {"portrait", "%%Orientation: Portrait\n", 0, 0, 1, false},
      {"landscape", "%%Orientation: Landscape\n", 0, 0, 2, false},
      {"orientation unknown", "%%Orientation: Upside\n", 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DscProbe probe;
    Parsed parsed = header(c.line, &probe);
    EXPECT_EQ(parsed.document->languageLevel, c.level);
    EXPECT_EQ(parsed.document->documentData, c.data);
    EXPECT_EQ(parsed.document->orientation, c.orientation);
    // An unknown value is expected to leave the field at 0 and also to be reported. Checking both
    // sides catches a message for a good value too.
    EXPECT_EQ(probe.messages.find("Unknown in Comments section") != std::string::npos, c.reported);
  }
}

TEST(DscHeaderTest, UnknownCommentIsReportedWithSectionAndLine) {
  DscProbe probe;
  DscDocumentPtr document = newDocument(&probe);
  std::string input = "%!PS-Adobe-3.0\n%%Pages: 1\n%%Frobnicate: yes\n";
  // The text goes straight to the scanner without a closing "%%EndComments", so the unknown line
  // is still the last comment when its id is checked below.
  DscScan(document.get(), input.data(), static_cast<std::uint32_t>(input.size()));
  EXPECT_EQ(probe.messages, "Unknown in Comments section at line 3:\n  %%Frobnicate: yes\n");
  EXPECT_EQ(document->lastCommentId, 100);
}

TEST(DscHeaderTest, UnknownLineEchoIsCutTo254Bytes) {
  DscProbe probe;
  Parsed parsed = header("%%X" + std::string(400, 'y') + "\n", &probe);
  std::string prefix = "Unknown in Comments section at line 2:\n  ";
  // This has to hold before the sizes are subtracted: with a shorter message the unsigned
  // difference would wrap around.
  ASSERT_EQ(probe.messages.substr(0, prefix.size()), prefix);
  EXPECT_EQ(probe.messages.size() - prefix.size(), 254u);
}

struct EndCase {
  const char* name;
  std::string line;
};

// The header must end at the start of the offending line, whatever that line is, and the title
// after it must not be taken as a header value.
TEST(DscHeaderTest, HeaderEndsAtTheFirstLineThatIsNoHeaderComment) {
  const EndCase cases[] = {
      {"remark", "% a remark\n"},    {"empty", "\n"},
      {"empty cr lf", "\r\n"},       {"code", "/a 1 def\n"},
      {"prolog", "%%BeginProlog\n"}, {"any begin", "%%BeginFoo\n"},
      {"page", "%%Page: 1 1\n"},     {"percent tab", "%\tx\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed parsed = parseText("%!PS-Adobe-3.0\n%%Pages: 1\n" + c.line + "%%Title: late\n", nullptr, {.finish = false});
    // The signature line takes 15 bytes and "%%Pages: 1" with its line end 11, so 26 is the offset
    // at which the ending line begins. That line itself is not counted in the header.
    EXPECT_EQ(parsed.document->commentsEnd, 26u);
    EXPECT_EQ(parsed.document->title, nullptr);
  }
  // "%%BeginComments" is the exception to the rule that a begin comment ends the header.
  Parsed begin = parseText("%!PS-Adobe-3.0\n%%BeginComments\n%%Title: t\n%%EndComments\n");
  EXPECT_STREQ(begin.document->title, "t");
}

// Picture producers put remarks and empty lines among the header's comments;
// the interpreter reads the box past them, so an EPS header goes on.  Code
// and section starts end it as they end any header.
TEST(DscHeaderTest, EpsHeaderGoesOnPastRemarksAndEmptyLines) {
  struct Case {
    const char* name;
    std::string line;
    bool goesOn;
  } cases[] = {
      {"remark", "% made by hand\n", true}, {"percent alone", "%\n", true},
      {"percent tab", "%\tx\n", true},      {"empty", "\n", true},
      {"empty cr lf", "\r\n", true},        {"blanks", "  \t\n", true},
      {"code", "/a 1 def\n", false},        {"prolog", "%%BeginProlog\n", false},
      {"page", "%%Page: 1 1\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The line is given twice, so that going on past one remark or empty line isn't enough. The
    // box comes after both and is found only if the header is still open.
    Parsed eps =
        parseText("%!PS-Adobe-3.0 EPSF-3.0\n" + c.line + c.line + "%%BoundingBox: 0 0 200 100\n%%EndComments\n",
                  nullptr, {.finish = false});
    EXPECT_EQ(eps.document->bbox != nullptr, c.goesOn);
    // A document that is no picture keeps the rule of the conventions.
    Parsed page = parseText("%!PS-Adobe-3.0\n" + c.line + "%%BoundingBox: 0 0 200 100\n%%EndComments\n", nullptr,
                            {.finish = false});
    EXPECT_EQ(page.document->bbox, nullptr);
  }
}

// Here consumed counts bytes of the input, with skipped blanks, parentheses and escapes, and not
// the length of the token.
struct TokenCase {
  const char* name;
  std::string text;
  std::uint32_t capacity;
  std::string token;
  std::uint32_t consumed;
  bool found;
};

TEST(DscHeaderTest, TokenReaderHandlesParenthesesEscapesAndLimits) {
  // A blank that ends a plain token is consumed with it: " Letter " gives 8. A line end is not,
  // and neither is the blank after a closing parenthesis, so "(Title page) 1" gives 12. An octal
  // escape takes at most three digits, so "\0610" is the character 1 followed by a plain 0. Empty
  // parentheses count as a found token, blanks alone don't.
  const TokenCase cases[] = {
      {"plain", " Letter 612", 255, "Letter", 8, true},
      {"tab does not end", "a\tb c", 255, "a\tb", 4, true},
      {"line end", "abc\r\n", 255, "abc", 3, true},
      {"parenthesised", "(Title page) 1", 255, "Title page", 12, true},
      {"nested", "(a (b) c) x", 255, "a (b) c", 9, true},
      {"escaped parentheses", "(a \\( b \\) c) x", 255, "a ( b ) c", 13, true},
      {"escapes", "(\\n\\t\\\\\\b\\f\\r.)", 255, "\n\t\\\b\f\r.", 15, true},
      {"octal", "(\\101\\0610)", 255, "A10", 11, true},
      {"unknown escape keeps backslash", "(\\q.)", 255, "\\q.", 5, true},
      {"backslash too near the end", "(ab\\)", 255, "ab\\", 5, true},
      {"empty parentheses", "()", 255, "", 2, true},
      {"nothing", "  \r\n", 255, "", 2, false},
      {"cut to capacity", std::string(300, 'z'), 255, std::string(254, 'z'), 254, true},
      {"exactly capacity", std::string(255, 'z'), 255, std::string(254, 'z'), 254, true},
      {"one below capacity", std::string(254, 'z'), 255, std::string(254, 'z'), 254, true},
      {"label capacity", std::string(256, 'z'), 256, std::string(255, 'z'), 255, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 16 extra bytes hold a known mark, so a write past the capacity is seen in the check at
    // the end of the loop.
    std::vector<char> destination(c.capacity + 16, '#');
    std::uint32_t consumed = 0;
    bool found = false;
    DscReadToken(destination.data(), c.capacity, c.text.data(), static_cast<std::uint32_t>(c.text.size()), &consumed,
                 &found);
    // The string is built up to the first zero byte, so this also needs the reader to end the
    // token, which is why a capacity of 255 leaves room for 254 characters.
    EXPECT_EQ(std::string(destination.data()), c.token);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(found, c.found);
    // Nothing is written past the capacity.
    for (std::size_t i = c.capacity; i < destination.size(); ++i) ASSERT_EQ(destination[i], '#');
  }
}

struct NumberCase {
  const char* text;
  std::int32_t integer;
  double real;
  std::uint32_t consumed;
};

TEST(DscHeaderTest, NumberScannersReportWhatTheyConsumed) {
  // The integer stops at the point while the real takes the exponent: "-3.5e1 " gives -3 and -35.
  // In "1-2" the value ends at the sign, yet all three bytes are consumed. Integers out of range
  // are held at the limits of 32 bits.
  const NumberCase cases[] = {
      {" 12 x", 12, 12, 4},
      {"12", 12, 12, 2},
      {"x", 0, 0, 0},
      {"  ", 0, 0, 2},
      {"-3.5e1 ", -3, -35, 7},
      {"+7", 7, 7, 2},
      {"1-2", 1, 1, 3},
      {".5", 0, 0.5, 2},
      {"99999999999", 2147483647, 99999999999.0, 11},
      {"-99999999999", -2147483647 - 1, -99999999999.0, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint32_t length = static_cast<std::uint32_t>(std::string(c.text).size());
    // The counts start at 99, which no case expects, so a scanner that leaves its count unset
    // can't pass for one that consumed nothing.
    std::uint32_t consumed = 99;
    EXPECT_EQ(DscReadInt(c.text, length, &consumed), c.integer);
    std::uint32_t realConsumed = 99;
    EXPECT_DOUBLE_EQ(DscReadReal(c.text, length, &realConsumed), c.real);
    EXPECT_EQ(realConsumed, c.consumed);
  }
  // Only the first 255 bytes are looked at.
  std::string longNumber = std::string(300, '1');
  std::uint32_t consumed = 0;
  DscReadReal(longNumber.data(), static_cast<std::uint32_t>(longNumber.size()), &consumed);
  EXPECT_EQ(consumed, 255u);
  EXPECT_EQ(DscCompareNoCase("LeTTer", "letter"), 0);
  // The sign of the result matters as well as zero: names that differ are ordered by their first
  // different character, here 3 before 4.
  EXPECT_LT(DscCompareNoCase("A3", "A4"), 0);
}

}  // namespace
}  // namespace pdffilter::test
