#include "boundary/PostScriptMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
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

// The expectation for a producer's file, read from its own header comments
// with regular expressions: the page count of "%%Pages:" and the box of the
// last "%%HiResBoundingBox:" or the first "%%BoundingBox:", within the bytes
// the measure reads.
struct Expected {
  std::int32_t pages = 1;
  std::int32_t width, height;
};

std::int32_t roundPixels(double value) {
  double whole = std::trunc(value);
  return static_cast<std::int32_t>(whole + (value - whole > 0.5 ? 1 : 0));
}

Expected expectFromComments(const std::vector<std::uint8_t>& bytes, std::int32_t resolution, bool base72) {
  std::string head(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 5120));
  std::string header = head.substr(0, head.find("%%EndComments"));
  Expected e;
  e.width = resolution * 816 / (base72 ? 72 : 96);
  e.height = resolution * 1056 / (base72 ? 72 : 96);
  std::smatch match;
  if (std::regex_search(header, match, std::regex("\n%%Pages:[ \t]*([0-9]+)"))) e.pages = std::stoi(match[1]);
  const std::string number = "[ \t]*(-?[0-9.]+)";
  std::regex hiRes("\n%%HiResBoundingBox:" + number + number + number + number);
  std::regex plain("\n%%BoundingBox:" + number + number + number + number);
  double box[4];
  bool found = false;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), hiRes); it != std::sregex_iterator(); ++it) {
    for (int i = 0; i < 4; ++i) box[i] = std::stod((*it)[i + 1]);
    found = true;
  }
  if (!found && std::regex_search(header, match, plain)) {
    for (int i = 0; i < 4; ++i) box[i] = std::stod(match[i + 1]);
    found = true;
  }
  if (found && head.rfind("%!PS-Adobe", 0) == 0) {
    std::int32_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = roundPixels(box[i]);
    if (b[0] == 0 && b[1] == 0) {
      e.width = roundPixels(b[2] * resolution / 72.0);
      e.height = roundPixels(b[3] * resolution / 72.0);
    } else if (!base72) {
      e.width = roundPixels(std::abs(b[2] - b[0]) * resolution / 72.0);
      e.height = roundPixels(std::abs(b[3] - b[1]) * resolution / 72.0);
    }
  }
  return e;
}

TEST(PostScriptMeasure, RealProducersFilesMeasureAsTheirCommentsSay) {
  const char* files[] = {"groff-pages.ps", "enscript-a4.ps", "enscript-letter-2up.ps",
                         "gnuplot.ps",     "gnuplot.eps",    "gnuplot-cairo.eps",
                         "ps2write.ps",    "eps2write.eps",  "imagemagick.eps"};
  for (const char* name : files) {
    std::vector<std::uint8_t> bytes = test::readWholeFile(test::fixturePath(std::string("dsc/producers/") + name));
    ASSERT_GT(bytes.size(), 1000u) << name;
    for (std::int32_t resolution : {72, 150, 300}) {
      for (bool base72 : {false, true}) {
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(resolution) + (base72 ? " on the 72 base" : ""));
        Expected e = expectFromComments(bytes, resolution, base72);
        Measured m = measure(bytes, resolution, resolution, 1, base72 ? FilterFileInfo::kBase72 : 0);
        EXPECT_EQ(m.pageCount, e.pages);
        EXPECT_EQ(m.width, e.width);
        EXPECT_EQ(m.height, e.height);
      }
    }
  }
  // Anchors for the expectation itself.
  std::vector<std::uint8_t> groff = test::readWholeFile(test::fixturePath("dsc/producers/groff-pages.ps"));
  EXPECT_EQ(expectFromComments(groff, 96, false).pages, 4);
  std::vector<std::uint8_t> enscript = test::readWholeFile(test::fixturePath("dsc/producers/enscript-a4.ps"));
  Expected a4 = expectFromComments(enscript, 72, false);
  EXPECT_EQ(a4.width, 577 - 18);
  EXPECT_EQ(a4.height, 806 - 36);
}

}  // namespace
}  // namespace pdffilter
