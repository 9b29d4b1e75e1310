#include "boundary/PostScriptMeasure.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/HostRecords.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/HostRecord.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using host::HostRecord;

struct Measured {
  std::int32_t width, height, pageCount, currentPage, pageNumber, format;
};

Measured measure(const std::vector<std::uint8_t>& bytes, std::int32_t xResolution, std::int32_t yResolution,
                 std::int32_t page = 1, std::int32_t flags = 0) {
  HostRecord request(host::kFileInfoRequestSize);
  HostRecord info(host::kFileInfoRecordSize);
  HostRecord pageOptions(host::kPageOptionsSize);
  request.set<FilterFileInfo::info>(info.data());
  request.set<FilterFileInfo::pageOptions>(pageOptions.data());
  request.set<FilterFileInfo::xResolution>(xResolution);
  request.set<FilterFileInfo::yResolution>(yResolution);
  request.set<FilterFileInfo::optionFlags>(flags);
  pageOptions.set<PageOptions::pageNumber>(page);
  test::HostManagedFile file(u"measure.ps", bytes);
  test::OpenHostFile open(file.name());
  measurePostScript(request.data(), open.handle());
  return {info.get<FileInfoRecord::width>(),          info.get<FileInfoRecord::height>(),
          info.get<FileInfoRecord::pageCount>(),      info.get<FileInfoRecord::currentPage>(),
          pageOptions.get<PageOptions::pageNumber>(), info.get<FileInfoRecord::format>()};
}

Measured measure(const std::string& text, std::int32_t xResolution, std::int32_t yResolution, std::int32_t page = 1,
                 std::int32_t flags = 0) {
  return measure(test::bytesOf(text), xResolution, yResolution, page, flags);
}

struct SizeCase {
  const char* name;
  std::string file;
  std::int32_t resolution;
  std::int32_t flags;
  std::int32_t width, height;
};

TEST(PostScriptMeasure, PageSizeFromTheBoxOrTheLetterDefault) {
  const std::string noBox = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n";
  const SizeCase cases[] = {
      {"no box at 150 dpi", noBox, 150, 0, 1275, 1650},
      {"no box on the 72 dpi base", noBox, 150, FilterFileInfo::kBase72, 1700, 2200},
      {"no box at 96 dpi", noBox, 96, 0, 816, 1056},
      {"eps letter box at 100 dpi", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n%%EndComments\n", 100, 0, 850,
       1100},
      {"eps offset box at 72 dpi", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 18 18 594 774\n%%EndComments\n", 72, 0, 576,
       756},
      {"offset box on the 72 dpi base keeps the default",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 18 18 594 774\n%%EndComments\n", 72, FilterFileInfo::kBase72, 816,
       1056},
      {"zero origin on the 72 dpi base", "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 612 792\n%%EndComments\n", 72,
       FilterFileInfo::kBase72, 612, 792},
      // A page that is no EPS picture is drawn from the origin: it reaches to
      // its box's far corner, on either base.
      {"page box off the origin", "%!PS-Adobe-3.0\n%%BoundingBox: 18 36 577 806\n%%EndComments\n", 72, 0, 577, 806},
      {"page box off the origin on the 72 dpi base", "%!PS-Adobe-3.0\n%%BoundingBox: 18 36 577 806\n%%EndComments\n",
       150, FilterFileInfo::kBase72, 1202, 1679},
      {"zero left edge", "%!PS-Adobe-3.0\n%%BoundingBox: 0 100 200 300\n%%EndComments\n", 72, 0, 200, 300},
      {"zero bottom edge", "%!PS-Adobe-3.0\n%%BoundingBox: 100 0 300 200\n%%EndComments\n", 72, 0, 300, 200},
      {"reversed box", "%!PS-Adobe-3.0\n%%BoundingBox: 594 774 18 18\n%%EndComments\n", 72, 0, 594, 774},
      {"box below the origin is no size", "%!PS-Adobe-3.0\n%%BoundingBox: -90 -90 -10 -10\n%%EndComments\n", 72, 0, 612,
       792},
      // An EPS picture is cropped to its box: its size, the fractional one
      // when the file gives it, as the interpreter's crop makes it.
      {"eps fractional box",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 59 52 334 265\n%%HiResBoundingBox: 59.60 52.60 333.50 "
       "264.10\n%%EndComments\n",
       300, 0, 1141, 881},
      {"eps fractional box, half a pixel up",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 101 50\n%%HiResBoundingBox: 0.7 0 100.2 50\n%%EndComments\n", 72, 0,
       100, 50},
      {"eps fractional box on the 72 dpi base keeps the default",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 59 52 334 265\n%%HiResBoundingBox: 59.60 52.60 333.50 "
       "264.10\n%%EndComments\n",
       72, FilterFileInfo::kBase72, 816, 1056},
      {"eps fractional box from the origin on the 72 dpi base",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%HiResBoundingBox: 0.2 0.3 9.5 9.6\n%%EndComments\n", 144,
       FilterFileInfo::kBase72, 19, 19},
      // gs -dEPSCrop crops to the header's box only: a box from the trailer
      // or the defaults is a page's box, reaching from the origin.
      {"eps box from the trailer",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%EndComments\nshowpage\n%%Trailer\n"
       "%%BoundingBox: 100 100 200 150\n",
       72, 0, 200, 150},
      {"eps box of the defaults",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%BeginDefaults\n%%PageBoundingBox: 100 100 200 150\n%%EndDefaults\n", 72, 0, 200,
       150},
      // Still cropped when the fix-ups turn a picture of two pages into a
      // document, as gs crops it all the same.
      {"eps of two pages",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 100 100 200 150\n%%Pages: 1\n%%Page: 1 1\n%%Page: 2 2\n", 72, 0, 100,
       50},
      // Without a box: the document's medium, or the first page's.
      {"document medium", "%!PS-Adobe-3.0\n%%DocumentMedia: Default 595 842 0 () ()\n%%EndComments\n", 150, 0, 1240,
       1754},
      {"document medium on the 72 dpi base",
       "%!PS-Adobe-3.0\n%%DocumentMedia: Default 595 842 0 () ()\n%%EndComments\n", 72, FilterFileInfo::kBase72, 595,
       842},
      {"paper sizes of the older form", "%!PS-Adobe-3.0\n%%DocumentPaperSizes: Legal\n%%EndComments\n", 72, 0, 612,
       1008},
      {"default medium of the setup",
       "%!PS-Adobe-3.0\n%%DocumentMedia: A 612 792 0 () ()\n%%+ B 420 595 0 () ()\n%%EndComments\n%%BeginDefaults\n"
       "%%PageMedia: B\n%%EndDefaults\n",
       72, FilterFileInfo::kBase72, 420, 595},
      {"first page's paper size", "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n%%PaperSize: A5\n", 72, 0, 421, 595},
      {"first page's box", "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n%%PageBoundingBox: 10 10 300 400\n", 72, 0, 300,
       400},
      {"medium of no size", "%!PS-Adobe-3.0\n%%DocumentMedia: Odd 0 -5 0 () ()\n%%EndComments\n", 72, 0, 612, 792},
      {"half pixel rounds down", "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 1 1\n%%EndComments\n", 36, 0, 0, 0},
      {"box of a plain file is not used", "%!\n%%BoundingBox: 0 0 100 100\n", 72, 0, 612, 792},
      {"defaults page box stands in for the box",
       "%!PS-Adobe-3.0\n%%Pages: 1\n%%BeginDefaults\n%%PageBoundingBox: 0 0 300 400\n%%EndDefaults\n", 72, 0, 300, 400},
      {"huge box saturates", "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 2147483647 2147483647\n%%EndComments\n", 1200, 0,
       2147483647, 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Measured m = measure(c.file, c.resolution, c.resolution, 1, c.flags);
    EXPECT_EQ(m.width, c.width);
    EXPECT_EQ(m.height, c.height);
    EXPECT_EQ(m.format, FileInfoRecord::kFormatPostScript);
    EXPECT_EQ(m.pageCount, 1);
  }
}

// The page asked for answers its own medium, box and orientation (a
// landscape page of a portrait document turns its medium a quarter), read
// however far into the file it lies; pages without their own keep the
// document's size.
TEST(PostScriptMeasure, PagesAnswerTheirOwnMediumBoxAndOrientation) {
  const std::string header =
      "%!PS-Adobe-3.0\n%%Pages: 4\n%%DocumentMedia: Letter 612 792 0 () ()\n%%+ A4 595 842 0 () ()\n"
      "%%Orientation: Portrait\n%%EndComments\n";
  const std::string body = std::string(6000, '%') + "\n" + "/filler 1 def\n";
  const std::string pages = "%%Page: 1 1\nshowpage\n" + body + "%%Page: 2 2\n%%PageMedia: A4\nshowpage\n" + body +
                            "%%Page: 3 3\n%%PageOrientation: Landscape\nshowpage\n" +
                            "%%Page: 4 4\n%%PageBoundingBox: 0 0 400 300\nshowpage\n%%EOF\n";
  const std::string mixed = header + pages;
  std::string landscapeDocument = mixed;
  landscapeDocument.replace(landscapeDocument.find("Portrait"), 8, "Landscape");
  const std::string boxed =
      "%!PS-Adobe-3.0\n%%Pages: 2\n%%BoundingBox: 0 0 500 700\n%%DocumentMedia: A4 595 842 0 () ()\n"
      "%%EndComments\n%%Page: 1 1\n"
      "showpage\n%%Page: 2 2\n%%PageMedia: A4\nshowpage\n%%EOF\n";
  struct Case {
    const char* name;
    const std::string& file;
    std::int32_t page;
    std::int32_t width, height;
  } cases[] = {
      {"the document's medium", mixed, 1, 612, 792},
      {"a medium of its own", mixed, 2, 595, 842},
      {"a landscape page", mixed, 3, 792, 612},
      {"a box of its own", mixed, 4, 400, 300},
      {"a page past the last is the last", mixed, 9, 400, 300},
      {"landscape throughout is not turned", landscapeDocument, 3, 612, 792},
      {"the document's box", boxed, 1, 500, 700},
      {"a medium over the document's box", boxed, 2, 595, 842},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Measured m = measure(c.file, 72, 72, c.page);
    EXPECT_EQ(m.width, c.width);
    EXPECT_EQ(m.height, c.height);
  }
  // The other resolution follows the turned side.
  Measured turned = measure(mixed, 100, 50, 3);
  EXPECT_EQ(turned.width, 1100);
  EXPECT_EQ(turned.height, 425);
}

TEST(PostScriptMeasure, PageCountAndClamping) {
  const std::string five = "%!PS-Adobe-3.0\n%%Pages: 5\n%%EndComments\n";
  struct Case {
    std::int32_t asked, current, pageNumber;
  };
  for (const Case c : {Case{9, 5, 5}, Case{0, 1, 1}, Case{-3, 1, 1}, Case{3, 3, 3}, Case{5, 5, 5}}) {
    SCOPED_TRACE(c.asked);
    Measured m = measure(five, 72, 72, c.asked);
    EXPECT_EQ(m.pageCount, 5);
    EXPECT_EQ(m.currentPage, c.current);
    EXPECT_EQ(m.pageNumber, c.pageNumber);
  }
  // A count that does not fit a positive int is no count.
  Measured negative = measure("%!PS-Adobe-3.0\n%%Pages: -4\n%%EndComments\n", 72, 72, 2);
  EXPECT_EQ(negative.pageCount, 1);
  EXPECT_EQ(negative.currentPage, 1);
}

// A conforming document counts its pages in its trailer, wherever that is.
TEST(PostScriptMeasure, DeferredPageCountAndBoxComeFromTheTrailer) {
  std::string text = "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%BoundingBox: (atend)\n%%EndComments\n";
  for (int i = 1; i <= 7; ++i)
    text += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n" + std::string(1000, '%') + "\n";
  text += "%%Trailer\n%%Pages: 7\n%%BoundingBox: 0 0 300 400\n%%EOF\n";
  for (std::int32_t flags : {0, 1}) {
    Measured m = measure(text, 72, 72, 4, flags);
    EXPECT_EQ(m.pageCount, 7);
    EXPECT_EQ(m.currentPage, 4);
    EXPECT_EQ(m.width, 300);
    EXPECT_EQ(m.height, 400);
  }
  // No trailer to be found: one letter page, as before.
  std::string cut = text.substr(0, text.find("%%Trailer"));
  Measured m = measure(cut, 72, 72, 4);
  EXPECT_EQ(m.pageCount, 1);
  EXPECT_EQ(m.width, 612);
}

TEST(PostScriptMeasure, ReadFailureOrBrokenFileKeepsTheDefaults) {
  hostKernelFailReadsAfter(0);
  Measured failed = measure("%!PS-Adobe-3.0\n%%Pages: 3\n%%BoundingBox: 0 0 10 10\n", 150, 150, 2);
  hostKernelFailReadsAfter(-1);
  EXPECT_EQ(failed.pageCount, 1);
  EXPECT_EQ(failed.width, 1275);
  EXPECT_EQ(failed.currentPage, 1);
  Measured garbage = measure(std::vector<std::uint8_t>(20000, 0xFF), 96, 96);
  EXPECT_EQ(garbage.width, 816);
  EXPECT_EQ(garbage.format, FileInfoRecord::kFormatPostScript);
}

// Files of real producers (tests/fixtures/dsc/make-producer-fixtures.sh).
// Page counts are those gs renders (its bbox device, one box per page).
// Sizes: an EPS picture's are those of gs -dEPSCrop's raster at the same
// resolution (the box, the fractional one when given); a page's reach to
// its box's far corner, or are its medium (groff and man: A4), points x
// resolution / 72 with an exact half rounded down.  RasterMatch renders
// them against gs.
TEST(PostScriptMeasure, RealProducersFilesMeasureAsTheirDocumentsSay) {
  struct Size {
    std::int32_t width, height;
  };
  struct Case {
    const char* file;
    bool base72;
    std::int32_t pages;
    Size at72, at150, at300;
  } cases[] = {
      // No box, the A4 medium.
      {"groff-pages.ps", false, 4, {595, 842}, {1240, 1754}, {2479, 3508}},
      {"groff-pages.ps", true, 4, {595, 842}, {1240, 1754}, {2479, 3508}},
      {"man-page.ps", false, 4, {595, 842}, {1240, 1754}, {2479, 3508}},
      // 18 36 577 806; "%%Pages: (atend)" with the trailer beyond 5 KB.
      {"enscript-a4.ps", false, 3, {577, 806}, {1202, 1679}, {2404, 3358}},
      {"enscript-a4.ps", true, 3, {577, 806}, {1202, 1679}, {2404, 3358}},
      {"enscript-color.ps", false, 6, {577, 806}, {1202, 1679}, {2404, 3358}},
      // 18 36 594 756, two pages up, turned.
      {"enscript-letter-2up.ps", false, 2, {594, 756}, {1237, 1575}, {2475, 3150}},
      {"enscript-letter-2up.ps", true, 2, {594, 756}, {1237, 1575}, {2475, 3150}},
      // 50 50 554 770; "%%Pages: (atend)", two pages.
      {"gnuplot.ps", false, 2, {554, 770}, {1154, 1604}, {2308, 3208}},
      {"gnuplot.ps", true, 2, {554, 770}, {1154, 1604}, {2308, 3208}},
      // EPS 50 50 338 266.
      {"gnuplot.eps", false, 1, {288, 216}, {600, 450}, {1200, 900}},
      {"gnuplot.eps", true, 1, {816, 1056}, {1700, 2200}, {3400, 4400}},
      // EPS 0 0 360 216.
      {"gnuplot-cairo.eps", false, 1, {360, 216}, {750, 450}, {1500, 900}},
      {"gnuplot-cairo.eps", true, 1, {360, 216}, {750, 450}, {1500, 900}},
      // 0 0 595.00 842.00; two pages.
      {"ps2write.ps", false, 2, {595, 842}, {1240, 1754}, {2479, 3508}},
      {"ps2write.ps", true, 2, {595, 842}, {1240, 1754}, {2479, 3508}},
      // EPS 59.60 52.60 333.50 264.10: 273.9 x 211.5 points.
      {"eps2write.eps", false, 1, {274, 212}, {571, 441}, {1141, 881}},
      {"eps2write.eps", true, 1, {816, 1056}, {1700, 2200}, {3400, 4400}},
      // EPS "-0 -0 60 40", then "0 0 60 40".
      {"imagemagick.eps", false, 1, {60, 40}, {125, 83}, {250, 167}},
      {"imagemagick.eps", true, 1, {60, 40}, {125, 83}, {250, 167}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = test::readWholeFile(test::fixturePath(std::string("dsc/producers/") + c.file));
    ASSERT_GT(bytes.size(), 1000u) << c.file;
    const std::pair<std::int32_t, Size> sizes[] = {{72, c.at72}, {150, c.at150}, {300, c.at300}};
    for (const auto& [resolution, size] : sizes) {
      SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(resolution) + (c.base72 ? " on the 72 base" : ""));
      Measured m = measure(bytes, resolution, resolution, 1, c.base72 ? FilterFileInfo::kBase72 : 0);
      EXPECT_EQ(m.pageCount, c.pages);
      EXPECT_EQ(m.width, size.width);
      EXPECT_EQ(m.height, size.height);
    }
  }
}

}  // namespace
}  // namespace pdffilter
