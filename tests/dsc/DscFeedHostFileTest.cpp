// Feeding the start of a host file to the parser.
#include <gtest/gtest.h>

#include <string>

#include "dsc/DscFeedHostFile.h"
#include "host/kernel/HostKernelControl.h"

namespace pdffilter::test {
namespace {

// A host-managed file opened for reading, closed and forgotten at the end.
class HostFileFixture : public ::testing::Test {
 protected:
  HostFile open(const std::string& bytes) {
    hostKernelRegisterFile(u"feed-test.ps", reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), false);
    file_ = HostFileOpen(u"feed-test.ps", kOpenRead, kPermissionRead);
    EXPECT_GT(file_, 0);
    return file_;
  }
  void TearDown() override {
    hostKernelFailReadsAfter(-1);
    if (file_ > 0) HostFileClose(file_);
    hostKernelForgetFiles();
  }

  // Feeds the file; the document, or nothing with the result in *result.
  DscDocument* feed(const std::string& bytes, std::int32_t flags, std::int32_t* result) {
    DscDocument* document = reinterpret_cast<DscDocument*>(this);  // must be cleared
    *result = DscFeedHostFile(open(bytes), flags, &document);
    return document;
  }

  // Closes the file of the last feed, so that another may be fed.
  void closeFile() {
    if (file_ > 0) HostFileClose(file_);
    file_ = 0;
  }

  HostFile file_ = 0;
};

std::string pages(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n";
  return text;
}

TEST_F(HostFileFixture, SmallFileIsFedInOneBlockAndFixedUp) {
  std::int32_t result = 0;
  DscDocument* d = feed("%!PS-Adobe-3.0\n%%BoundingBox: 0 0 612 792\n%%Page: () 1\n%%Trailer\n", 0, &result);
  ASSERT_EQ(result, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->closed, 1);
  EXPECT_EQ(d->pagesDeclared, 1u);  // a fix-up: one page found
  EXPECT_STREQ(d->pages[0].label, "1");
  DscRelease(d);
}

TEST_F(HostFileFixture, HeaderEndingInTheFirstBlockStopsTheFeed) {
  std::string text = "%!PS-Adobe-3.0\n%%Pages: 5\n%%BoundingBox: 1 2 3 4\n%%EndComments\n" + pages(1, 3) + "%%EOF\n";
  std::int32_t result = 0;
  DscDocument* d = feed(text, 0, &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(d->pagesDeclared, 5u);
  ASSERT_NE(d->bbox, nullptr);
  EXPECT_EQ(d->bbox->ury, 4);
  EXPECT_EQ(d->pageCount, 0u);
  EXPECT_EQ(d->closed, 0);  // no fix-ups after the stop
  DscRelease(d);

  // With option flags the feed goes on past the header.
  d = feed(text, 1, &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(d->pageCount, 3u);
  DscRelease(d);
}

TEST_F(HostFileFixture, AtMostFiveBlocksAreReadFromTheStart) {
  std::string text = "%!PS-Adobe-3.0\n%%Pages: 1000\n" + pages(1, 1000) + "%%Trailer\n";
  ASSERT_GT(text.size(), 10000u);
  hostKernelFailReadsAfter(4 + 5 * 1024);
  std::int32_t result = 0;
  DscDocument* d = feed(text, 1, &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(d->pagesDeclared, 1000u);
  // The pages within the first 5120 bytes, the last one possibly cut.
  std::size_t expected = 0;
  for (std::size_t at = text.find("%%Page: "); at != std::string::npos && at + 12 < 5120;
       at = text.find("%%Page: ", at + 1)) {
    ++expected;
  }
  EXPECT_NEAR(static_cast<double>(d->pageCount), static_cast<double>(expected), 1.0);
  DscRelease(d);

  // One byte less of read budget and the fifth read fails.
  hostKernelFailReadsAfter(4 + 5 * 1024 - 1);
  d = feed(text, 1, &result);
  EXPECT_EQ(result, -7);
  EXPECT_EQ(d, nullptr);
}

// A header that defers its values to the trailer gets them from the end of
// the file, read apart from the start; with the option flags as without.
TEST_F(HostFileFixture, DeferredValuesAreReadFromTheEndOfTheFile) {
  std::string header = "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%BoundingBox: (atend)\n%%EndComments\n";
  std::string trailer = "%%Trailer\n%%Pages: 1000\n%%BoundingBox: 18 36 577 806\n%%EOF\n";
  std::string text = header + pages(1, 1000) + trailer;
  ASSERT_GT(text.size(), 10000u);
  for (std::int32_t flags : {0, 1}) {
    SCOPED_TRACE(flags);
    std::int32_t result = 0;
    DscDocument* d = feed(text, flags, &result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(d->pagesDeclared, 1000u);
    ASSERT_NE(d->bbox, nullptr);
    EXPECT_EQ(d->bbox->urx, 577);
    EXPECT_EQ(d->bbox->ury, 806);
    // The trailer adds no page and leaves the fix-ups skipped after a stop.
    if (flags == 0) {
      EXPECT_EQ(d->pageCount, 0u);
      EXPECT_EQ(d->closed, 0);
    }
    DscRelease(d);
    closeFile();
  }

  // A near trailer and a last line without its line end.
  std::int32_t result = 0;
  DscDocument* d =
      feed("%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n" + pages(1, 2) + "%%Trailer\n%%Pages: 2", 0, &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(d->pagesDeclared, 2u);
  DscRelease(d);
  closeFile();

  // When the tail cannot be read, the start's answer stands.
  hostKernelFailReadsAfter(4 + 5 * 1024 + 100);
  d = feed(text, 0, &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(d->pagesDeclared, 0u);
  EXPECT_EQ(d->bbox, nullptr);
  DscRelease(d);
}

TEST_F(HostFileFixture, OnlyTheDocumentsOwnTrailerInTheLastBlockCounts) {
  std::string header = "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n" + pages(1, 600);
  std::string nested =
      "%%BeginDocument: inner.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%Trailer\n%%Pages: 1\n%%EOF\n%%EndDocument\n";
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t pages;
  } cases[] = {
      {"after a nested document", header + nested + "%%Trailer\n%%Pages: 600\n%%EOF\n", 600},
      {"only a nested document's", header + nested + "showpage\n", 0},
      {"more than the last block before the end", header + "%%Trailer\n%%Pages: 600\n" + std::string(9000, ' '), 0},
      {"within the last block", header + "%%Trailer\n%%Pages: 600\n" + std::string(7000, ' '), 600},
      {"a later trailer moves it", header + "%%Trailer\n%%Pages: 3\n%%Trailer\n%%Pages: 600\n", 600},
      {"trailer keyword within a line", header + "x %%Trailer\n%%Pages: 600\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t result = 0;
    DscDocument* d = feed(c.text, 0, &result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(d->pagesDeclared, c.pages);
    DscRelease(d);
    closeFile();
  }
}

// A header without a box or a medium: the feed goes on past it, within the
// five blocks, for the page's own comments.
TEST_F(HostFileFixture, APageWithoutSizeInTheHeaderIsReadOnToItsFirstPage) {
  std::string text =
      "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n%%PaperSize: A4\n"
      "%%PageBoundingBox: 0 0 300 400\n%%Page: 2 2\n";
  hostKernelFailReadsAfter(4 + 5 * 1024);
  std::int32_t result = 0;
  DscDocument* d = feed(text, 0, &result);
  ASSERT_EQ(result, 1);
  ASSERT_EQ(d->pageCount, 2u);
  ASSERT_NE(d->pages[0].media, nullptr);
  EXPECT_STREQ(d->pages[0].media->name, "A4");
  ASSERT_NE(d->pages[0].bbox, nullptr);
  EXPECT_EQ(d->pages[0].bbox->ury, 400);
  DscRelease(d);
}

std::string binaryEps(std::uint32_t psBegin, const std::string& body) {
  std::string header(30, '\0');
  const unsigned char signature[] = {0xC5, 0xD0, 0xD3, 0xC6};
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>(signature[i]);
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>(psBegin >> (8 * i));
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<char>(body.size() >> (8 * i));
  return header + body;
}

TEST_F(HostFileFixture, ABinaryEpsFilesTrailerIsLookedForAtTheEndOfItsPostScriptPart) {
  std::string body = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%EndComments\n" + std::string(6000, '%') +
                     "\n%%Trailer\n%%BoundingBox: 0 0 10 20\n";
  // What follows the PostScript part (a preview) may hold anything.
  std::string file = binaryEps(30, body) + "%%Trailer\n%%BoundingBox: 0 0 99 99\n" + std::string(100, '\xFF');
  std::int32_t result = 0;
  DscDocument* d = feed(file, 0, &result);
  ASSERT_EQ(result, 1);
  ASSERT_NE(d->bbox, nullptr);
  EXPECT_EQ(d->bbox->urx, 10);
  EXPECT_EQ(d->bbox->ury, 20);
  DscRelease(d);
}

TEST_F(HostFileFixture, BinaryEpsIsReadFromItsPostScriptPart) {
  std::string body = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 20\n%%EndComments\n";
  struct Case {
    const char* name;
    std::string file;
    int isDsc;
  };
  const Case cases[] = {
      {"at byte 30", binaryEps(30, body), 1},
      {"after a gap", binaryEps(100, std::string(70, '\xC5') + body), 1},
      {"offset inside the header", binaryEps(12, body), 0},
      {"offset beyond the file", binaryEps(50000, body), 0},
      {"offset beyond any file", binaryEps(0x90000000u, body), 0},
      {"header cut short", std::string("\xC5\xD0\xD3\xC6\x1e", 5), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t result = 0;
    DscDocument* d = feed(c.file, 0, &result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(d->isDsc, c.isDsc);
    EXPECT_EQ(d->binaryHeader, nullptr);
    if (c.isDsc) {
      EXPECT_STREQ(d->versionLine, "%!PS-Adobe-3.0 EPSF-3.0");
      EXPECT_EQ(d->bbox->ury, 20);
    }
    DscRelease(d);
    closeFile();
  }
}

TEST_F(HostFileFixture, DoubleCrInsideABlockBecomesPercent) {
  // Without the rewrite the empty line would end the header before the box.
  std::string text = "%!PS-Adobe-3.0\r%%Title: x\r\r%%Creator: y\r%%BoundingBox: 0 0 5 6\r%%EndComments\r";
  std::int32_t result = 0;
  DscDocument* d = feed(text, 0, &result);
  ASSERT_EQ(result, 1);
  ASSERT_NE(d->bbox, nullptr);
  EXPECT_EQ(d->bbox->ury, 6);
  EXPECT_EQ(d->creator, nullptr);  // its line became "%%%Creator: y"
  DscRelease(d);
}

TEST_F(HostFileFixture, NonDscFileIsHandedOverAfterOneBlock) {
  std::int32_t result = 0;
  DscDocument* d = feed("%!\n%%BoundingBox: 0 0 1 1\n" + std::string(3000, 'x'), 0, &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(d->isDsc, 0);
  EXPECT_EQ(d->bbox, nullptr);
  DscRelease(d);
}

TEST_F(HostFileFixture, FailuresReleaseTheDocument) {
  std::int32_t result = 0;
  hostKernelFailReadsAfter(0);
  EXPECT_EQ(feed("%!PS-Adobe-3.0\n", 0, &result), nullptr);
  EXPECT_EQ(result, -7);
  hostKernelFailReadsAfter(4);
  EXPECT_EQ(feed("%!PS-Adobe-3.0\n", 0, &result), nullptr);
  EXPECT_EQ(result, -7);
  hostKernelFailReadsAfter(-1);
  // A title too long to store fails the parser.
  EXPECT_EQ(feed("%!PS-Adobe-3.0\n%%Title: " + std::string(4500, 't') + "\n", 0, &result), nullptr);
  EXPECT_EQ(result, -725);
  EXPECT_EQ(DscFeedHostFile(kNoHostFile, 0, nullptr), -7);
}

}  // namespace
}  // namespace pdffilter::test
