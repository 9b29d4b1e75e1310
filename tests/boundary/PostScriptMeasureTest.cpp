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
      // Only a box whose origin is 0 0 on both axes is measured from the
      // origin; one zero coordinate makes an offset box.
      {"zero left edge", "%!PS-Adobe-3.0\n%%BoundingBox: 0 100 200 300\n%%EndComments\n", 72, 0, 200, 200},
      {"zero bottom edge", "%!PS-Adobe-3.0\n%%BoundingBox: 100 0 300 200\n%%EndComments\n", 72, 0, 200, 200},
      {"zero left edge on the 72 dpi base keeps the default",
       "%!PS-Adobe-3.0\n%%BoundingBox: 0 100 200 300\n%%EndComments\n", 72, FilterFileInfo::kBase72, 816, 1056},
      {"zero bottom edge on the 72 dpi base keeps the default",
       "%!PS-Adobe-3.0\n%%BoundingBox: 100 0 300 200\n%%EndComments\n", 72, FilterFileInfo::kBase72, 816, 1056},
      {"reversed box", "%!PS-Adobe-3.0\n%%BoundingBox: 594 774 18 18\n%%EndComments\n", 72, 0, 576, 756},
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

TEST(PostScriptMeasure, DeferredPageCountBeyondTheFirstFiveKilobytesGivesOnePage) {
  std::string text = "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%BoundingBox: 0 0 612 792\n%%EndComments\n";
  for (int i = 1; i <= 7; ++i)
    text += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n" + std::string(1000, '%') + "\n";
  text += "%%Trailer\n%%Pages: 7\n%%EOF\n";
  for (std::int32_t flags : {0, 1}) {
    Measured m = measure(text, 72, 72, 4, flags);
    EXPECT_EQ(m.pageCount, 1);
    EXPECT_EQ(m.currentPage, 1);
    EXPECT_EQ(m.width, 612);
  }
  // Near the start, and with the option flags set, the trailer is reached.
  std::string shortFile =
      "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%Page: 1 1\n%%Page: 2 2\n%%Trailer\n%%Pages: 2\n";
  EXPECT_EQ(measure(shortFile, 72, 72, 2, 1).pageCount, 2);
  EXPECT_EQ(measure(shortFile, 72, 72, 2, 0).pageCount, 1);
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

// Files of real producers.  The sizes were worked out apart from this code
// from each file's header comments: the box ("%%HiResBoundingBox:" replacing
// "%%BoundingBox:", corners rounded to whole points, an exact half down),
// then points x resolution / 72 with an exact half rounded down, or the
// letter default.  The page count is that of "%%Pages:" within the first
// five kilobytes.  Where gs -dEPSCrop makes its page from the same integer
// box (gnuplot.eps, gnuplot-cairo.eps, imagemagick.eps, ps2write.ps) its
// raster has these sizes too.
TEST(PostScriptMeasure, RealProducersFilesMeasureAsTheirCommentsSay) {
  struct Size {
    std::int32_t width, height;
  };
  struct Case {
    const char* file;
    bool base72;
    std::int32_t pages;
    Size at72, at150, at300;
  } cases[] = {
      // No box: letter.  Four pages declared.
      {"groff-pages.ps", false, 4, {612, 792}, {1275, 1650}, {2550, 3300}},
      {"groff-pages.ps", true, 4, {816, 1056}, {1700, 2200}, {3400, 4400}},
      // 18 36 577 806; "%%Pages: (atend)" with the trailer out of reach.
      {"enscript-a4.ps", false, 1, {559, 770}, {1165, 1604}, {2329, 3208}},
      {"enscript-a4.ps", true, 1, {816, 1056}, {1700, 2200}, {3400, 4400}},
      // 18 36 594 756.
      {"enscript-letter-2up.ps", false, 1, {576, 720}, {1200, 1500}, {2400, 3000}},
      {"enscript-letter-2up.ps", true, 1, {816, 1056}, {1700, 2200}, {3400, 4400}},
      // 50 50 554 770.
      {"gnuplot.ps", false, 1, {504, 720}, {1050, 1500}, {2100, 3000}},
      {"gnuplot.ps", true, 1, {816, 1056}, {1700, 2200}, {3400, 4400}},
      // 50 50 338 266.
      {"gnuplot.eps", false, 1, {288, 216}, {600, 450}, {1200, 900}},
      {"gnuplot.eps", true, 1, {816, 1056}, {1700, 2200}, {3400, 4400}},
      // 0 0 360 216.
      {"gnuplot-cairo.eps", false, 1, {360, 216}, {750, 450}, {1500, 900}},
      {"gnuplot-cairo.eps", true, 1, {360, 216}, {750, 450}, {1500, 900}},
      // 0 0 595.00 842.00; two pages.
      {"ps2write.ps", false, 2, {595, 842}, {1240, 1754}, {2479, 3508}},
      {"ps2write.ps", true, 2, {595, 842}, {1240, 1754}, {2479, 3508}},
      // 59.60 52.60 333.50 264.10 is 60 53 333 264: 273 x 211 points; at 300
      // that is 1137.5 pixels wide, which rounds down.
      {"eps2write.eps", false, 1, {273, 211}, {569, 440}, {1137, 879}},
      {"eps2write.eps", true, 1, {816, 1056}, {1700, 2200}, {3400, 4400}},
      // "-0 -0 60 40", then "0 0 60 40".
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
