// Preview, defaults, prolog and setup sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsc/DscTestHarness.h"

namespace pdffilter::test {
namespace {

// DscFinish is left out, so the offsets checked here are the ones the scan itself has set by the
// time it reaches %%Page.
TEST(DscSectionsTest, PrologWithoutOtherSectionsOpensAtBeginProlog) {
  Parsed parsed = parseText("%!PS-Adobe-3.0\n%%Pages: 1\n%%BeginProlog\n/a 1 def\n%%EndProlog\n%%Page: 1 1\n", nullptr,
                            {.finish = false});
  const DscDocument* d = parsed.document.get();
  // Sections that do not occur keep both meaning and value of "absent": their begin stays 0.
  EXPECT_EQ(d->previewBegin, 0u);
  EXPECT_EQ(d->defaultsBegin, 0u);
  EXPECT_EQ(d->setupBegin, 0u);
  EXPECT_EQ(d->commentsEnd, 26u);
  EXPECT_EQ(d->prologBegin, 26u);
  // The header takes 15 + 11 = 26 bytes, newlines counted, and the three prolog lines bring the
  // end to 61. The end lies after the %%EndProlog line, so the closing comment belongs to the
  // section.
  EXPECT_EQ(d->prologEnd, 26u + 14u + 9u + 12u);
}

TEST(DscSectionsTest, PrologWithoutCommentsRunsFromTheFirstLineToTheNextSection) {
  // Without %%EndProlog the prolog stops before the line that opens the next part: 26 + 9 + 9 = 44
  // for each of these endings, whose own bytes are not counted.
  const char* ends[] = {"%%BeginSetup\n", "%%Page: 1 1\n", "%%Trailer\n", "%%EOF\n"};
  for (const char* end : ends) {
    SCOPED_TRACE(end);
    Parsed parsed =
        parseText(std::string("%!PS-Adobe-3.0\n%%Pages: 1\n/a 1 def\n/b 2 def\n") + end, nullptr, {.finish = false});
    EXPECT_EQ(parsed.document->prologBegin, 26u);
    EXPECT_EQ(parsed.document->prologEnd, 44u);
  }
}

TEST(DscSectionsTest, AllSectionsAreDelimited) {
  std::string input =
      "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n"                     // 0-40
      "%%BeginPreview: 1 1 1 1\n%FF\n%%EndPreview\n"                    // 40-81
      "%%BeginDefaults\n%%PageOrientation: Landscape\n%%EndDefaults\n"  // 81-140
      "%%BeginProlog\n%%EndProlog\n"                                    // 140-166
      "%%BeginSetup\n%%EndSetup\n"                                      // 166-190
      "%%Page: 1 1\nshowpage\n%%Trailer\n%%EOF\n";
  // Fed past "%%EndComments" block by block, as the driver does for callers
  // that ask for the whole document.
  DscProbe probe;
  Parsed parsed = parseText(input, &probe, {.blockSize = 16});
  const DscDocument* d = parsed.document.get();
  // A section begins at the first byte of its %%Begin line and ends one past its %%End line, so
  // adjacent sections share an offset. The preview, for instance, is 24 + 4 + 13 = 41 bytes from
  // 40, which gives 81.
  EXPECT_EQ(d->previewBegin, 40u);
  EXPECT_EQ(d->previewEnd, 81u);
  EXPECT_EQ(d->defaultsBegin, 81u);
  EXPECT_EQ(d->defaultsEnd, 140u);
  EXPECT_EQ(d->orientation, 2);
  EXPECT_EQ(d->prologBegin, 140u);
  EXPECT_EQ(d->prologEnd, 166u);
  EXPECT_EQ(d->setupBegin, 166u);
  EXPECT_EQ(d->setupEnd, 190u);
  // Asserted rather than expected, because the next checks index the page array.
  ASSERT_EQ(d->pageCount, 1u);
  EXPECT_EQ(d->pages[0].begin, 190u);
  // The page runs up to the trailer line: 190 + 12 for %%Page + 9 for showpage = 211.
  EXPECT_EQ(d->pages[0].end, 211u);
  EXPECT_EQ(d->trailerBegin, 211u);
  EXPECT_EQ(d->trailerEnd, 227u);
  EXPECT_TRUE(probe.messages.empty()) << probe.messages;
}

// The font block is still open at %%EndProlog, which raises one query and sets the depth back to
// 0. The feature block in the setup is closed properly, so no second query 12 follows.
TEST(DscSectionsTest, OpenFontBlockRaisesQuery12WhenThePrologEnds) {
  DscProbe probe;
  Parsed parsed = parseText(
      "%!PS-Adobe-3.0\n%%Pages: 1\n%%BeginProlog\n%%BeginFont: Times\n%%EndProlog\n%%BeginSetup\n"
      "%%BeginFeature: x\n%%EndFeature\n%%EndSetup\n%%Page: 1 1\n",
      &probe);
  ASSERT_EQ(probe.codes(), std::vector<std::int32_t>({12}));
  EXPECT_EQ(probe.queries[0].text, "%%EndProlog\n\n%%BeginFont: / %%EndFont\n");
  EXPECT_EQ(parsed.document->fontDepth, 0);
  EXPECT_EQ(parsed.document->featureDepth, 0);
}

// Two blocks are open, yet a single query is recorded: the stop answer given for the font skips
// the question about the resource. Both lie in one block of input, so the %%Page line behind the
// stop is not read, and the DscFinish call that still follows adds no page.
TEST(DscSectionsTest, OpenBlockStopAnswerEndsTheCheckAndTheParse) {
  DscProbe probe;
  probe.answers[12] = 2;
  Parsed parsed =
      parseText("%!PS-Adobe-3.0\n%%BeginProlog\n%%BeginFont: a\n%%BeginResource: b\n%%EndProlog\n%%Page: 1 1\n", &probe,
                {.resumeAfterStop = false});
  EXPECT_EQ(probe.codes(), std::vector<std::int32_t>({12}));
  EXPECT_EQ(parsed.results.back(), 1);
  EXPECT_EQ(parsed.document->pageCount, 0u);
  EXPECT_EQ(parsed.document->resourceDepth, 0);
}

// The open font would raise query 12 in a prolog. In the setup its line is reported as unknown
// instead, and no depth is left to complain about at %%EndSetup.
TEST(DscSectionsTest, FontBlocksAreNotCountedInTheSetup) {
  DscProbe probe;
  parseText("%!PS-Adobe-3.0\n%%BeginSetup\n%%BeginFont: a\n%%EndSetup\n%%Page: 1 1\n", &probe);
  EXPECT_EQ(probe.count(12), 0);
  EXPECT_NE(probe.messages.find("Unknown in Setup section"), std::string::npos);
}

struct MediaCase {
  const char* name;
  std::string lines;
  // Written as mediumName() prints it: "media[1]" for the document's second medium, "paper:A4" for
  // one from outside its list, "-" for none.
  std::string defaultMedium;
  // Whether an "Unknown in" message is expected, as for a name that matches no medium.
  bool reported;
};

TEST(DscSectionsTest, PaperSizeAndPageMediaChooseTheDefaultMedium) {
  // Names match whatever their case: "a4" finds A4, and "letter" finds the declared Letter. That
  // declared medium wins over a paper of the same name, while %%PageMedia accepts declared media
  // alone, so A4 fails there.
  const MediaCase cases[] = {
      {"paper size from the table", "%%BeginSetup\n%%PaperSize: a4\n%%EndSetup\n", "paper:A4", false},
      {"legal", "%%BeginSetup\n%%PaperSize: Legal\n%%EndSetup\n", "paper:Legal", false},
      {"document medium first", "%%BeginSetup\n%%PaperSize: letter\n%%EndSetup\n", "media[1]", false},
      {"unknown paper", "%%BeginSetup\n%%PaperSize: Napkin\n%%EndSetup\n", "-", true},
      {"page media in defaults", "%%BeginDefaults\n%%PageMedia: Letter\n%%EndDefaults\n", "media[1]", false},
      {"page media not declared", "%%BeginDefaults\n%%PageMedia: A4\n%%EndDefaults\n", "-", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DscProbe probe;
    probe.answers[8] = 1;  // several media and no default: keep none
    // Blocks of 7 bytes split the comment lines across calls, so the scan has to join them before
    // it can read a name.
    Parsed parsed = parseText(
        "%!PS-Adobe-3.0\n%%DocumentMedia: Plain 100 100 0 () ()\n%%+ Letter 612 792 75 white ()\n"
        "%%EndComments\n" +
            c.lines + "%%Page: 1 1\n",
        &probe, {.blockSize = 7});
    std::string text = describe(parsed.document.get());
    // The newline closes the match, so that a longer medium name with the same beginning does not
    // pass.
    EXPECT_NE(text.find("default=" + c.defaultMedium + "\n"), std::string::npos) << text;
    EXPECT_EQ(probe.messages.find("Unknown in") != std::string::npos, c.reported) << probe.messages;
  }
}

// %%Frob is unknown in the defaults; the values read before it have to survive it.
TEST(DscSectionsTest, DefaultsReadOrientationBoxAndViewingMatrix) {
  Parsed parsed = parseText(
      "%!PS-Adobe-3.0\n%%BeginDefaults\n%%PageOrientation: Landscape\n%%PageBoundingBox: 1 2 3 4\n"
      "%%ViewingOrientation: 0 1 -1 0\n%%Frob\n%%EndDefaults\n%%Page: 1 1\n");
  const DscDocument* d = parsed.document.get();
  EXPECT_EQ(d->orientation, 2);
  ASSERT_NE(d->defaultPageBBox, nullptr);
  EXPECT_EQ(d->defaultPageBBox->urx, 3);
  ASSERT_NE(d->viewingOrientation, nullptr);
  // The four numbers are read in the order xx, xy, yx, yy, so "0 1 -1 0" puts 1 in xy and -1 in
  // yx.
  EXPECT_EQ(d->viewingOrientation->xy, 1.0f);
  EXPECT_EQ(d->viewingOrientation->yx, -1.0f);
}

TEST(DscSectionsTest, PreviewDataLinesAreSilentOtherLinesAreReported) {
  DscProbe probe;
  parseText("%!PS-Adobe-3.0\n\n%%BeginPreview: 8 1 1 1\n%FF00\ncode\n%%Other\n%%EndPreview\n%%Page: 1 1\n", &probe);
  EXPECT_NE(probe.messages.find("Unknown in Preview section at line 5:\n  code\n"), std::string::npos);
  EXPECT_NE(probe.messages.find("Unknown in Preview section at line 6:\n  %%Other\n"), std::string::npos);
  EXPECT_EQ(probe.messages.find("%FF00"), std::string::npos);
}

}  // namespace
}  // namespace pdffilter::test
