// Document media and the built-in paper table.
#include <gtest/gtest.h>

#include <string>

#include "dsc/DscPaperTable.h"
#include "dsc/DscTestHarness.h"

namespace pdffilter::test {
namespace {

// Feeds short headers to the parser and compares the media list it builds, as text cut out of
// describe(), with the expected text. Each row of the main table is one header, and the parse is
// not resumed after %%EndComments, so the list is checked as the header left it. Other tests query
// the built-in paper table directly, follow the choice of the default medium and grow the list to
// 20000 entries.
struct MediaCase {
  const char* name;
  std::string lines;
  std::string media;  // the media lines of describe()
  bool reported;
};

// Copies what follows each " medium " marker, 8 characters long, up to the line end and closes it
// with a semicolon: " medium A 1x2 w3 c=c t=t" becomes "A 1x2 w3 c=c t=t;". A document without
// media gives an empty string.
std::string mediaLines(const DscDocument* document) {
  std::string text = describe(document);
  std::string result;
  std::size_t at = 0;
  while ((at = text.find(" medium ", at)) != std::string::npos) {
    std::size_t end = text.find('\n', at);
    result += text.substr(at + 8, end - at - 8) + ";";
    at = end;
  }
  return result;
}

TEST(DscMediaTest, DocumentMediaAndTheOlderListComments) {
  // A value given as () prints as empty, while a field that no list supplied prints as a dash. In
  // the colours row the third colour finds no medium, so a nameless 595x842 one is added. In the
  // last row %%+ starts again at entry 0, so A5 replaces A3 and A4 stays second.
  const MediaCase cases[] = {
      {"one medium", "%%DocumentMedia: Letter 612 792 75 white ()\n", "Letter 612x792 w75 c=white t=;", false},
      {"parenthesised name", "%%DocumentMedia: (My paper) 100 200 0 () plain\n", "My paper 100x200 w0 c= t=plain;",
       false},
      {"continuation", "%%DocumentMedia: A 1 2 3 c t\n%%+ B 4 5 6 d u\n", "A 1x2 w3 c=c t=t;B 4x5 w6 c=d t=u;", false},
      {"too few values", "%%DocumentMedia: Letter 612 792\n", "", true},
      {"nothing after the keyword", "%%DocumentMedia:  \t\r\n", "", false},
      {"sizes from the table", "%%DocumentPaperSizes: a4 letter\n",
       "a4 595x842 w80 c=- t=-;letter 612x792 w80 c=- t=-;", false},
      {"size not in the table", "%%DocumentPaperSizes: Napkin\n", "Napkin 595x842 w80 c=- t=-;", false},
      {"colours beyond the declared media",
       "%%DocumentMedia: A 1 2 3 c t\n%%+ B 4 5 6 d u\n%%DocumentPaperColors: red green blue\n",
       "A 1x2 w3 c=red t=t;B 4x5 w6 c=green t=u;- 595x842 w80 c=blue t=-;", false},
      {"forms", "%%DocumentPaperForms: Plain\n", "- 595x842 w80 c=- t=Plain;", false},
      {"weights", "%%DocumentPaperWeights: 60 70.5\n", "- 595x842 w60 c=- t=-;- 595x842 w70.5 c=- t=-;", false},
      {"weights stop at a word", "%%DocumentPaperWeights: 60 heavy 70\n", "- 595x842 w60 c=- t=-;", false},
      {"list continuation counts from 0 again", "%%DocumentPaperSizes: A3 A4\n%%+ A5\n",
       "A5 421x595 w80 c=- t=-;A4 595x842 w80 c=- t=-;", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DscProbe probe;
    Parsed parsed = parseText("%!PS-Adobe-3.0\n" + c.lines + "%%EndComments\n", &probe, {.resumeAfterStop = false});
    EXPECT_EQ(mediaLines(parsed.document.get()), c.media);
    EXPECT_EQ(probe.messages.find("Unknown in Comments") != std::string::npos, c.reported) << probe.messages;
  }
}

TEST(DscMediaTest, BuiltInPaperTable) {
  const DscMedia* legal = DscFindPaper("LEGAL");
  ASSERT_NE(legal, nullptr);
  EXPECT_STREQ(legal->name, "Legal");
  EXPECT_EQ(legal->width, 612.0f);
  EXPECT_EQ(legal->height, 1008.0f);
  EXPECT_EQ(DscFindPaper("A6"), nullptr);
  // The table ends with a row whose name is null, which the count of 10 leaves out.
  int rows = 0;
  while (kDscPaperTable[rows].name != nullptr) ++rows;
  EXPECT_EQ(rows, 10);
}

TEST(DscMediaTest, SingleMediumBecomesTheDefaultSeveralAskQuery8) {
  Parsed single = parseText("%!PS-Adobe-3.0\n%%DocumentMedia: A 1 2 3 c t\n%%Page: 1 1\n");
  EXPECT_EQ(single.document->defaultMedia, single.document->media[0]);

  DscProbe probe;
  probe.answers[8] = 0;
  Parsed several = parseText("%!PS-Adobe-3.0\n%%DocumentMedia: A 1 2 3 c t\n%%+ B 4 5 6 d u\n%%Page: 1 1\n", &probe);
  EXPECT_EQ(probe.count(8), 1);
  EXPECT_EQ(several.document->defaultMedia, several.document->media[0]);
}

TEST(DscMediaTest, ThousandsOfMedia) {
  std::string input = "%!PS-Adobe-3.0\n%%DocumentMedia: M0 1 1 0 () ()\n";
  for (int i = 1; i < 20000; ++i) input += "%%+ M" + std::to_string(i) + " 1 1 0 () ()\n";
  input += "%%EndComments\n";
  Parsed parsed = parseText(input, nullptr, {.blockSize = 1024, .resumeAfterStop = false});
  // M0 comes from the first line and the other 19999 from continuation lines, so the last index
  // equals the number in the last name.
  ASSERT_EQ(parsed.document->mediaCount, 20000u);
  EXPECT_STREQ(parsed.document->media[19999]->name, "M19999");
}

}  // namespace
}  // namespace pdffilter::test
