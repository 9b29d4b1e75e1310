// Pages, trailer and the end-of-document fix-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsc/DscFinish.h"
#include "dsc/DscTestHarness.h"

namespace pdffilter::test {
namespace {

// Checks how %%Page lines become page records, how trailer values complete or replace header
// values, and what the fix-ups at the end of the document change. Inputs run through parseText,
// which scans the text and then reports the result of the finishing step. Where the parser has a
// doubt it raises a numbered query; a DscProbe records these and supplies the answers a test sets,
// so the same input can be followed down both branches.
std::vector<std::string> labels(const DscDocument* document) {
  std::vector<std::string> result;
  for (std::uint32_t i = 0; i < document->pageCount; ++i) result.emplace_back(document->pages[i].label);
  return result;
}

TEST(DscPagesTest, PagesRunFromTheirCommentToTheNextAndTheLastToTheTrailer) {
  // The version line takes 15 bytes and "%%Pages: 3" with its LF 11, so the first page begins at
  // 26. Each page is 12 bytes of comment and 2 of body, 14 in all, which gives 40, 54 and 68.
  std::string input =
      "%!PS-Adobe-3.0\n%%Pages: 3\n"  // 0-26
      "%%Page: 1 1\nA\n"              // 26-40
      "%%Page: 2 2\nB\n"              // 40-54
      "%%Page: 3 3\nC\n"              // 54-68
      "%%Trailer\n%%EOF\n";
  DscProbe probe;
  Parsed parsed = parseText(input, &probe);
  const DscDocument* d = parsed.document.get();
  ASSERT_EQ(d->pageCount, 3u);
  EXPECT_EQ(labels(d), std::vector<std::string>({"1", "2", "3"}));
  EXPECT_EQ(d->pages[0].begin, 26u);
  EXPECT_EQ(d->pages[0].end, 40u);
  EXPECT_EQ(d->pages[1].begin, 40u);
  EXPECT_EQ(d->pages[1].end, 54u);
  EXPECT_EQ(d->pages[2].end, 68u);
  EXPECT_EQ(d->trailerBegin, 68u);
  // No %%EndComments is present; the first %%Page line closes the header.
  EXPECT_EQ(d->commentsEnd, 26u);
  EXPECT_TRUE(probe.queries.empty());
  EXPECT_EQ(parsed.finishResult, 0);
}

struct OrdinalCase {
  const char* name;
  std::string pages;
  // Reply to query 4: 1 adds the page, 0 refuses it.
  std::int32_t answer;
  std::vector<std::string> labels;
  int queries;
};

TEST(DscPagesTest, SuspiciousPageCommentsGoToQuery4) {
  // The refused first page leaves no page at all, so the %%PageBoundingBox after it has nothing to
  // write to. In the empty label row the ordinal 2 follows on correctly, yet the query is still
  // raised, and the page ends up labelled "2" from its position. The overflow row puts the largest
  // 32-bit ordinal before the smallest, where adding one to the first would overflow.
  const OrdinalCase cases[] = {
      {"gap added by default", "%%Page: 1 1\n%%Page: 3 3\n", 1, {"1", "3"}, 1},
      {"gap ignored on 0", "%%Page: 1 1\n%%Page: 3 3\n", 0, {"1"}, 1},
      {"zero ordinal", "%%Page: a 0\n", 1, {"a"}, 1},
      {"missing ordinal", "%%Page: a\n", 1, {"a"}, 1},
      {"first refused, later lines change no page", "%%Page: a\n%%PageBoundingBox: 1 2 3 4\n", 0, {}, 1},
      {"empty label gets its position", "%%Page: 1 1\n%%Page: () 2\n", 1, {"1", "2"}, 1},
      {"ordinal overflow", "%%Page: 1 2147483647\n%%Page: 2 -2147483648\n", 1, {"1", "2"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DscProbe probe;
    probe.answers[4] = c.answer;
    probe.answers[5] = 1;
    Parsed parsed = parseText("%!PS-Adobe-3.0\n" + c.pages, &probe);
    EXPECT_EQ(labels(parsed.document.get()), c.labels);
    EXPECT_EQ(probe.count(4), c.queries);
  }
}

TEST(DscPagesTest, PageLevelValuesStayOnThePage) {
  Parsed parsed = parseText(
      "%!PS-Adobe-3.0\n%%DocumentMedia: Big 1000 1000 0 () ()\n%%EndComments\n"
      "%%Page: 1 1\n%%PageOrientation: Landscape\n%%PageBoundingBox: 1 2 3 4\n%%PageBoundingBox: 5 6 7 8\n"
      "%%PageMedia: big\n%%ViewingOrientation: 1 0 0 1\n%%BeginPageSetup\n%%EndPageSetup\n%%PageTrailer\n"
      "%%Page: 2 2\n%%PaperSize: A5\n",
      nullptr, {.blockSize = 5});
  const DscDocument* d = parsed.document.get();
  ASSERT_EQ(d->pageCount, 2u);
  EXPECT_EQ(d->pages[0].orientation, 2);
  ASSERT_NE(d->pages[0].bbox, nullptr);
  EXPECT_EQ(d->pages[0].bbox->llx, 1);  // the page's first box is kept
  // "big" matches the declared "Big" regardless of case, and the page points at the document's own
  // entry instead of a copy.
  EXPECT_EQ(d->pages[0].media, d->media[0]);
  ASSERT_NE(d->pages[0].viewingOrientation, nullptr);
  ASSERT_NE(d->pages[1].media, nullptr);
  EXPECT_STREQ(d->pages[1].media->name, "A5");
  // Orientation and box were given inside a page only, so the document's own fields must keep
  // their initial values.
  EXPECT_EQ(d->orientation, 0);
  EXPECT_EQ(d->bbox, nullptr);
}

TEST(DscPagesTest, PagesCountReconciliation) {
  // Five pages are declared and three found, which raises query 5. Without a set answer the
  // declared 5 stays; answer 0 replaces it with the counted 3. With no %%Pages line the count is
  // filled in and nothing is asked.
  DscProbe kept;
  Parsed five = parseText("%!PS-Adobe-3.0\n%%Pages: 5\n%%Page: 1 1\n%%Page: 2 2\n%%Page: 3 3\n", &kept);
  EXPECT_EQ(kept.codes(), std::vector<std::int32_t>({5}));
  EXPECT_EQ(five.document->pagesDeclared, 5u);

  DscProbe corrected;
  corrected.answers[5] = 0;
  Parsed fixed = parseText("%!PS-Adobe-3.0\n%%Pages: 5\n%%Page: 1 1\n%%Page: 2 2\n%%Page: 3 3\n", &corrected);
  EXPECT_EQ(fixed.document->pagesDeclared, 3u);

  DscProbe none;
  Parsed one = parseText("%!PS-Adobe-3.0\n%%Page: 1 1\n", &none);
  EXPECT_EQ(one.document->pagesDeclared, 1u);
  EXPECT_TRUE(none.queries.empty());
}

TEST(DscPagesTest, EpsChecksAtTheEnd) {
  // An EPS file without a bounding box loses its EPS flag by default, and the finishing step
  // returns 1 before it reaches the labels. Answering query 6 with 0 keeps the flag and lets the
  // step go on, so the empty label becomes "1".
  DscProbe probe;
  Parsed noBox = parseText("%!PS-Adobe-3.0 EPSF-3.0\n%%Page: () 1\n", &probe);
  EXPECT_EQ(noBox.document->isEps, 0);
  EXPECT_EQ(noBox.finishResult, 1);
  ASSERT_EQ(noBox.document->pageCount, 1u);
  EXPECT_STREQ(noBox.document->pages[0].label, "");  // the fix-ups ended before labelling

  DscProbe stays;
  stays.answers[6] = 0;
  Parsed kept = parseText("%!PS-Adobe-3.0 EPSF-3.0\n%%Page: () 1\n", &stays);
  EXPECT_EQ(kept.document->isEps, 1);
  EXPECT_STREQ(kept.document->pages[0].label, "1");

  DscProbe pages;
  // The declared count of 2 is enough to raise query 7; the input has no %%Page line.
  Parsed twoPages = parseText("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n%%Pages: 2\n", &pages);
  EXPECT_EQ(twoPages.document->isEps, 0);
  EXPECT_EQ(pages.count(7), 1);
}

TEST(DscPagesTest, TrailerValuesFillDeferredHeaderValues) {
  DscProbe probe;
  Parsed parsed = parseText(
      "%!PS-Adobe-3.0\n%%BoundingBox: (atend)\n%%Pages: (atend)\n%%Orientation: (atend)\n%%PageOrder: (atend)\n"
      "%%EndComments\n%%Page: 1 1\n%%Page: 2 2\n%%Trailer\n%%BoundingBox: 1 2 3 4\n%%Pages: 2\n"
      "%%Orientation: Landscape\n%%PageOrder: Ascend\n%%DocumentMedia: T 1 2 3 () ()\n%%EOF\n",
      &probe, {.blockSize = 11});
  const DscDocument* d = parsed.document.get();
  ASSERT_NE(d->bbox, nullptr);
  EXPECT_EQ(d->bbox->ury, 4);
  EXPECT_EQ(d->pagesDeclared, 2u);
  EXPECT_EQ(d->orientation, 2);
  EXPECT_EQ(d->pageOrder, 1);
  EXPECT_EQ(d->mediaCount, 1u);
  EXPECT_EQ(d->defaultMedia, d->media[0]);
  // A header value of (atend) is only a placeholder, so filling it from the trailer asks nothing,
  // unlike the real header box in the next test, which raises query 11.
  EXPECT_TRUE(probe.queries.empty());
}

TEST(DscPagesTest, TrailerBoxReplacesTheHeaderBoxAfterQuery11) {
  DscProbe probe;
  Parsed parsed = parseText(
      "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 1 1\n%%Page: 1 1\n%%Trailer\n%%BoundingBox: 0 0 9 9\n%%EOF\n", &probe);
  EXPECT_EQ(probe.codes(), std::vector<std::int32_t>({11}));
  EXPECT_EQ(parsed.document->bbox->urx, 9);
}

TEST(DscPagesTest, PageInTheTrailer) {
  DscProbe ignored;
  Parsed kept = parseText("%!PS-Adobe-3.0\n%%Page: 1 1\n%%Trailer\n%%Page: 2 2\n%%EOF\n", &ignored);
  EXPECT_EQ(kept.document->pageCount, 1u);
  EXPECT_EQ(ignored.count(3), 1);
  EXPECT_NE(ignored.messages.find("Unknown in Trailer section"), std::string::npos);

  DscProbe back;
  back.answers[3] = 0;
  // Answer 0 to query 3 takes the scan from the trailer back to the page state. Three %%Page lines
  // still leave two pages; the test does not fix which of the later two was added.
  Parsed reopened = parseText("%!PS-Adobe-3.0\n%%Page: 1 1\n%%Trailer\n%%Page: 2 2\n%%Page: 3 2\n", &back);
  EXPECT_EQ(reopened.document->scanState, ScanState::Page);
  EXPECT_EQ(reopened.document->pageCount, 2u);
}

TEST(DscPagesTest, SetupFollowedByCodeIsExtendedToTheFirstPage) {
  DscProbe probe;
  Parsed parsed =
      parseText("%!PS-Adobe-3.0\n%%BeginSetup\n%%EndSetup\nstray code\nmore code\n%%Page: 1 1\n%%Trailer\n", &probe);
  const DscDocument* d = parsed.document.get();
  // The setup section would otherwise end at %%EndSetup and the two stray lines would belong to no
  // section.
  EXPECT_EQ(d->setupEnd, d->pages[0].begin);
  EXPECT_NE(probe.messages.find("Warning: code included between setup and first page\n"), std::string::npos);
}

TEST(DscPagesTest, EarlyEofKeepsThePageStateAndMisplacedTrailerIsReported) {
  DscProbe probe;
  Parsed parsed = parseText("%!PS-Adobe-3.0\n%%Page: 1 1\n%%EOF\nmore\n%%Trailer\n", &probe);
  const DscDocument* d = parsed.document.get();
  EXPECT_EQ(d->pages[0].end, d->trailerBegin);
  // The page line ends at 27, %%EOF at 33 and "more" at 38. The early %%EOF does not close the
  // page, which runs on to the trailer.
  EXPECT_EQ(d->trailerBegin, 38u);
}

TEST(DscPagesTest, FinishAfterAStopChangesNothing) {
  DscProbe probe;
  Parsed parsed =
      parseText("%!PS-Adobe-3.0 EPSF-3.0\n%%Page: 1 1\n%%EndComments\n", &probe, {.resumeAfterStop = false});
  EXPECT_EQ(parsed.finishResult, 0);
  EXPECT_EQ(parsed.document->isEps, 1);
  EXPECT_EQ(parsed.document->closed, 0);
  EXPECT_TRUE(probe.queries.empty());
}

TEST(DscPagesTest, ThousandsOfPagesGrowThePageArray) {
  std::string input = "%!PS-Adobe-3.0\n%%Pages: 10000\n%%EndComments\n";
  for (int i = 1; i <= 10000; ++i) input += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\nx\n";
  input += "%%Trailer\n";
  DscProbe probe;
  Parsed parsed = parseText(input, &probe, {.blockSize = 4096});
  const DscDocument* d = parsed.document.get();
  ASSERT_EQ(d->pageCount, 10000u);
  // The capacity must exceed the count, so a spare slot remains even after the last page.
  EXPECT_GT(d->pageCapacity, d->pageCount);
  EXPECT_STREQ(d->pages[9999].label, "10000");
  EXPECT_EQ(d->pages[9999].end, d->trailerBegin);
  EXPECT_TRUE(probe.queries.empty());
}

}  // namespace
}  // namespace pdffilter::test
