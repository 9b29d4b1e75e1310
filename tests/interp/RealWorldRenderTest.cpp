// Files as today's producers write them (PDF 2.0 from LuaTeX, qpdf and gs, a
// page in UserUnits, signed numbers, EPS headers with remarks and empty
// lines, boxes with fractions), measured by the info request and rendered
// through the load request at the size measured, against gs's own raster of
// the same page: the same size, and the same pixels at the tolerance of the
// rendering tests, so that nothing is cut and no row is left black.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "RenderSupport.h"
#include "base/HostRecords.h"
#include "boundary/Requests.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFile.h"
#include "host/kit/InfoRequestRecords.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

struct Measured {
  std::int32_t result = 0;
  std::int32_t format = 0;
  std::int32_t width = 0, height = 0, pageCount = 0, bits = 0;
};

Measured measure(const std::string& path, int page, int dpi, std::int32_t optionFlags = 0) {
  host::InfoRequestRecords records(test::widen(path));
  records.setResolution(dpi, dpi);
  records.setPage(page);
  records.setOptionFlags(optionFlags);
  Measured m;
  EXPECT_TRUE(records.open());
  m.result = infoRequest(records.request().data());
  m.format = records.info().get<FileInfoRecord::format>();
  m.width = records.info().get<FileInfoRecord::width>();
  m.height = records.info().get<FileInfoRecord::height>();
  m.pageCount = records.info().get<FileInfoRecord::pageCount>();
  m.bits = records.info().get<FileInfoRecord::bitsPerPixel>();
  return m;
}

struct Case {
  const char* file;
  int page;
  int pageCount;
};

const Case kCases[] = {
    {"pdf20-luatex.pdf", 1, 2}, {"pdf20-luatex.pdf", 2, 2},  {"pdf20-qpdf.pdf", 2, 2},
    {"pdf20-gs.pdf", 1, 1},     {"userunit.pdf", 1, 2},      {"userunit.pdf", 2, 2},
    {"plus-numbers.pdf", 1, 1}, {"remark-header.eps", 1, 1}, {"blank-line-header.eps", 1, 1},
    {"xfig.eps", 1, 1},         {"xfig-remarks.eps", 1, 1},  {"code-header.eps", 1, 1},
    {"code-prolog.eps", 1, 1},
};

bool isEps(const std::string& file) { return file.size() > 4 && file.compare(file.size() - 4, 4, ".eps") == 0; }

TEST(RealWorldRender, PagesAreMeasuredAsGsDrawsThemAndRenderWhole) {
  for (const Case& c : kCases) {
    const std::string path = test::fixturePath(std::string("real/") + c.file);
    for (int dpi : {72, 100}) {
      SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page) + " at " + std::to_string(dpi) + " dpi");
      Measured m = measure(path, c.page, dpi);
      ASSERT_EQ(m.result, 1);
      EXPECT_EQ(m.pageCount, c.pageCount);

      test::PageSetup s;
      s.path = path;
      s.format = m.format;
      s.page = c.page;
      s.pageCount = m.pageCount;
      s.width = m.width;
      s.height = m.height;
      s.bits = m.bits;
      s.xResolution = s.yResolution = dpi;
      s.loadFlags = FilterLoadParams::kNoCieColor;
      s.defaultFonts = 1;
      auto records = test::makeLoad(s);
      ASSERT_NE(records, nullptr);
      ASSERT_EQ(test::runLoad(*records), 1);

      HostBitmap reference{};
      ASSERT_TRUE(test::referenceRaster(s, "ppmraw", isEps(c.file) ? "-dEPSCrop" : "", &reference));
      test::RasterDifference d = test::compareRasters(records->bitmap(), reference);
      EXPECT_TRUE(d.sameSize) << m.width << " x " << m.height << " against gs's " << reference.width << " x "
                              << reference.height;
      EXPECT_LE(d.share(), test::kMaxDifferingShare) << "largest difference " << d.largest;
      hostBitmapRelease(&reference);
    }
  }
}

// A host that measures on the 72-dpi base is answered the letter page for
// a picture off the origin: its load draws the picture on that page where
// it lies, as gs draws it on a page of that size, instead of cropping it
// into the page's corner.
TEST(RealWorldRender, PicturesOffTheOriginMeasuredOnThe72DpiBaseRenderAsThePageMeasured) {
  for (const char* file : {"code-header.eps", "blank-line-header.eps"}) {
    SCOPED_TRACE(file);
    const std::string path = test::fixturePath(std::string("real/") + file);
    constexpr int kDpi = 36;
    Measured m = measure(path, 1, kDpi, FilterFileInfo::kBase72);
    ASSERT_EQ(m.result, 1);
    EXPECT_EQ(m.width, 816 / 2);
    EXPECT_EQ(m.height, 1056 / 2);

    test::PageSetup s;
    s.path = path;
    s.width = m.width;
    s.height = m.height;
    s.xResolution = s.yResolution = kDpi;
    s.loadFlags = FilterLoadParams::kNoCieColor;
    s.defaultFonts = 1;
    auto records = test::makeLoad(s);
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(test::runLoad(*records), 1);

    HostBitmap reference{};
    ASSERT_TRUE(test::referenceRaster(s, "ppmraw", "-dDEVICEWIDTHPOINTS=816 -dDEVICEHEIGHTPOINTS=1056", &reference));
    test::RasterDifference d = test::compareRasters(records->bitmap(), reference);
    hostBitmapRelease(&reference);
    EXPECT_TRUE(d.sameSize);
    EXPECT_LE(d.share(), test::kMaxDifferingShare) << "largest difference " << d.largest;
  }
}

// How many samples of two bitmaps differ beyond the noise, the second read
// turned a quarter clockwise (its left column is the first's top row).
test::RasterDifference compareTurned(const HostBitmap& rendered, const HostBitmap& portrait) {
  test::RasterDifference d;
  d.sameSize = rendered.width == portrait.height && rendered.height == portrait.width;
  if (!d.sameSize) return d;
  for (int y = 0; y < rendered.height; ++y) {
    for (int x = 0; x < rendered.width; ++x) {
      unsigned char a[3];
      unsigned char b[3];
      host::pixelColor(rendered, x, y, a);
      host::pixelColor(portrait, y, portrait.height - 1 - x, b);
      for (int c = 0; c < 3; ++c) {
        const int difference = std::abs(a[c] - b[c]);
        ++d.samples;
        if (difference > test::kSampleNoise) ++d.differing;
        if (difference > d.largest) d.largest = difference;
      }
    }
  }
  return d;
}

// A report whose pages declare their own medium, box or orientation: each
// page is measured as it declares and rendered so, against gs's page of
// that size (the landscape page against gs's portrait page turned).
TEST(RealWorldRender, PostScriptPagesOfTheirOwnSizesAreMeasuredAndRenderedSo) {
  const std::string path = test::fixturePath("real/mixed-sizes.ps");
  struct Page {
    int page;
    int widthPoints, heightPoints;  // as measured
    bool turned;
  } pages[] = {{1, 612, 792, false}, {2, 595, 842, false}, {3, 792, 612, true}, {4, 400, 300, false}};
  constexpr int kDpi = 50;
  for (const Page& p : pages) {
    SCOPED_TRACE("page " + std::to_string(p.page));
    Measured m = measure(path, p.page, kDpi);
    ASSERT_EQ(m.result, 1);
    EXPECT_EQ(m.pageCount, 4);
    EXPECT_EQ(m.width, (p.widthPoints * kDpi * 2 + 72) / 144);
    EXPECT_EQ(m.height, (p.heightPoints * kDpi * 2 + 72) / 144);

    test::PageSetup s;
    s.path = path;
    s.page = p.page;
    s.pageCount = m.pageCount;
    s.width = m.width;
    s.height = m.height;
    s.xResolution = s.yResolution = kDpi;
    s.loadFlags = FilterLoadParams::kNoCieColor;
    s.defaultFonts = 1;
    auto records = test::makeLoad(s);
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(test::runLoad(*records), 1);

    const int width = p.turned ? p.heightPoints : p.widthPoints;
    const int height = p.turned ? p.widthPoints : p.heightPoints;
    HostBitmap reference{};
    ASSERT_TRUE(test::referenceRaster(
        s, "ppmraw", "-dDEVICEWIDTHPOINTS=" + std::to_string(width) + " -dDEVICEHEIGHTPOINTS=" + std::to_string(height),
        &reference));
    test::RasterDifference d =
        p.turned ? compareTurned(records->bitmap(), reference) : test::compareRasters(records->bitmap(), reference);
    hostBitmapRelease(&reference);
    EXPECT_TRUE(d.sameSize);
    EXPECT_LE(d.share(), test::kMaxDifferingShare) << "largest difference " << d.largest;
  }
}

// The sizes of gs's crop, one file per box, one gs run per resolution;
// extra are further gs arguments (the page of a picture without a box).
std::vector<std::pair<int, int>> gsCropSizes(const test::ScratchFolder& folder, const std::vector<std::string>& files,
                                             int dpi, const std::string& extra = "") {
  std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r" + std::to_string(dpi) + " " + extra +
                        " -dEPSCrop -o '" + folder.file("crop-%03d.pbm") + "'";
  for (const std::string& file : files) command += " '" + file + "'";
  test::CommandOutput out = test::runShell(command + " </dev/null 2>&1");
  EXPECT_EQ(out.status, 0) << out.text;
  std::vector<std::pair<int, int>> sizes;
  for (std::size_t i = 1; i <= files.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "crop-%03zu.pbm", i);
    std::ifstream in(folder.file(name), std::ios::binary);
    std::string magic;
    int width = -1;
    int height = -1;
    in >> magic;
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    in >> width >> height;
    sizes.emplace_back(width, height);
  }
  return sizes;
}

// Boxes whose sides fall on half pixels (and next to them) at 72, 100, 150
// and 300 dots per inch, written with as many decimals as producers use,
// off the origin and at it: the measure gives gs's crop to the pixel.
TEST(RealWorldRender, EpsCropSizesAreGsCropSizesOnAGridOfHalves) {
  test::ScratchFolder folder;
  for (int dpi : {72, 100, 150, 300}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    std::vector<std::string> files;
    std::vector<std::string> boxes;
    for (int k : {0, 1, 7, 100, 562}) {
      const double side = (k + 0.5) * 72.0 / dpi;
      for (const char* low : {"0", "0.5", "10.25", "3.3"}) {
        for (const char* form : {"%.2f", "%.3f", "%g"}) {
          char sideText[32];
          std::snprintf(sideText, sizeof sideText, form, side);
          char highText[32];
          std::snprintf(highText, sizeof highText, "%.4f", std::stod(low) + std::stod(sideText));
          const std::string box = std::string(low) + " 0 " + highText + " " + sideText;
          const std::string file =
              folder.write("box" + std::to_string(files.size()) + ".eps",
                           "%!PS-Adobe-3.0 EPSF-3.0\n%%Title: a box on the grid of halves\n%%BoundingBox: " + box +
                               "\n%%EndComments\nshowpage\n");
          files.push_back(file);
          boxes.push_back(box);
        }
      }
    }
    const auto sizes = gsCropSizes(folder, files, dpi);
    ASSERT_EQ(sizes.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      Measured m = measure(files[i], 1, dpi);
      ASSERT_EQ(m.result, 1) << boxes[i];
      EXPECT_EQ(m.width, sizes[i].first) << boxes[i];
      EXPECT_EQ(m.height, sizes[i].second) << boxes[i];
    }
  }
}

// EPS headers as producers write them, with code, sections and comments
// that are no part of the picture's box among their comments: the measure
// takes the box gs crops to, or, where gs finds none, the letter page that
// gs is then given.  Each file is padded at its end to the size the
// recognition reads.
TEST(RealWorldRender, EpsBoxesAreTakenWhereGsTakesThem) {
  const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n";
  const std::string box = "%%BoundingBox: 10 20 210 120\n";
  const std::string hiRes = "%%HiResBoundingBox: 10.5 20.25 210.4 119.6\n";
  const std::string other = "%%BoundingBox: 0 0 300 50\n";
  // So much code that the box's first byte is the last of the reader's
  // first block.
  std::string longCode;
  while (longCode.size() + head.size() < 8190 - 9) longCode += "/x 1 def\n";
  longCode.append(8190 - head.size() - longCode.size(), ' ');
  longCode += "\n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"code before the box", head + "/x 1 def\n" + box + "%%EndComments\n"},
      {"code lines and no end of the comments", head + "userdict begin\n/y 2 def\n" + box + "end\n"},
      {"a box across the reader's blocks", head + longCode + box + "%%EndComments\n"},
      {"the fine box after code", head + box + "/x 1 def\n" + hiRes + "%%EndComments\n"},
      {"the first fine box", head + hiRes + "%%HiResBoundingBox: 0 0 300.5 50.5\n%%EndComments\n"},
      {"a fine box after one left to the trailer", head + "%%BoundingBox: (atend)\n" + hiRes + "%%EndComments\n"},
      {"a crop box is no picture box", head + box + "%%CropBox: 0 0 300 50\n%%EndComments\n"},
      {"a box after the preview", head + "%%BeginPreview: 1 1 1 1\n%FF\n%%EndPreview\n" + box},
      {"a box in a string", head + "(" + other.substr(0, other.size() - 1) + ") pop\n" + box},
      {"a box in a string of lines", head + "/s (a \\( b\n" + other + ") def\n" + box},
      {"a box after code on its line", head + "/x 1 def " + box + other},
      {"a box in a procedure", head + "/p {\n" + box + "} def\n" + other},
      {"lines ended by CR", head.substr(0, head.size() - 1) + "\r/x 1 def\r" + box.substr(0, box.size() - 1) + "\r"},
      {"none after the end of the comments", head + "/x 1 def\n%%EndComments\n" + box},
      {"none in the prolog", head + "/x 1 def\n%%BeginProlog\n" + box + "%%EndProlog\n"},
      {"none after the setup's start", head + "%%BeginSetup: x\n" + box},
  };
  test::ScratchFolder folder;
  std::vector<std::string> files;
  for (const auto& c : cases) {
    files.push_back(folder.write("case" + std::to_string(files.size()) + ".eps",
                                 c.text + "showpage\n%" + std::string(100, '-') + "\n"));
  }
  for (int dpi : {72, 100}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    const auto sizes = gsCropSizes(folder, files, dpi, "-dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792");
    ASSERT_EQ(sizes.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      Measured m = measure(files[i], 1, dpi);
      ASSERT_EQ(m.result, 1);
      EXPECT_EQ(m.width, sizes[i].first);
      EXPECT_EQ(m.height, sizes[i].second);
    }
  }
}

}  // namespace
}  // namespace pdffilter
