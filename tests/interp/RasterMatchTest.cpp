// Pages rendered through the load request against the gs command's own
// raster of the same page, resolution, page size and alpha bits.  The
// display device and the file devices do not rasterise identically, so the
// comparison allows a small share of differing samples; a shifted, cut,
// flipped, cropped or wrong page differs far more (see WrongPagesFail).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "RenderSupport.h"
#include "base/HostRecords.h"
#include "host/kernel/HostKernelControl.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

struct MatchCase {
  const char* file;
  bool pdf;
  int page;
  int pageCount;
  int widthPoints;  // of the page as rendered
  int heightPoints;
  int turnedTo = -1;  // when set, a copy of the file whose page qpdf turns to this many degrees
};

const MatchCase kCases[] = {
    {"letter2.ps", false, 1, 2, 612, 792}, {"letter2.ps", false, 2, 2, 612, 792},
    {"groff.ps", false, 1, 1, 595, 842},   {"enscript.ps", false, 1, 1, 595, 842},
    {"letter2.pdf", true, 1, 2, 612, 792}, {"letter2.pdf", true, 2, 2, 612, 792},
    {"a5land.pdf", true, 1, 1, 595, 420},  {"rotated.pdf", true, 1, 2, 792, 612},
    {"rotated.pdf", true, 2, 2, 612, 792}, {"rotated.pdf", true, 1, 2, 792, 612, 270},
};

// The path of a case's file: the fixture, or a turned copy made once for
// the test program.
std::string casePath(const MatchCase& c) {
  std::string fixture = test::fixturePath(std::string("render/") + c.file);
  if (c.turnedTo < 0) return fixture;
  static test::ScratchFolder copies;
  std::string turn = std::to_string(c.turnedTo) + ":" + std::to_string(c.page);
  std::string copy =
      copies.file("page" + std::to_string(c.page) + "-turned" + std::to_string(c.turnedTo) + "-" + c.file);
  if (!std::filesystem::exists(copy)) {
    test::CommandOutput out = test::runShell("qpdf '" + fixture + "' --rotate=" + turn + " '" + copy + "'");
    EXPECT_EQ(out.status, 0) << out.text;
  }
  return copy;
}

int pixels(int points, int dpi) { return static_cast<int>((static_cast<long long>(points) * dpi * 2 + 72) / 144); }

test::PageSetup setupFor(const MatchCase& c, int dpi, int bits, int alpha) {
  test::PageSetup s;
  s.path = casePath(c);
  s.format = c.pdf ? FileInfoRecord::kFormatPdf : FileInfoRecord::kFormatPostScript;
  s.page = c.page;
  s.pageCount = c.pageCount;
  s.xResolution = s.yResolution = dpi;
  s.width = pixels(c.widthPoints, dpi);
  s.height = pixels(c.heightPoints, dpi);
  s.bits = bits;
  s.alphaBits = alpha;
  s.rowOrder = 1;
  return s;
}

std::string referenceOptions(const MatchCase& c, bool cieColor) {
  std::string options = cieColor ? "-dUseCIEColor " : "";
  if (c.pdf) return options;
  char text[128];
  std::snprintf(text, sizeof text, "-dDEVICEWIDTHPOINTS=%d -dDEVICEHEIGHTPOINTS=%d -dEPSCrop", c.widthPoints,
                c.heightPoints);
  return options + text;
}

TEST(RasterMatch, PagesMatchTheCommandAtEveryDepth) {
  struct Depth {
    int bits;
    const char* device;
    int alpha;
    bool cieColor;
  };
  const Depth depths[] = {{24, "ppmraw", 1, true}, {24, "ppmraw", 4, false}, {32, "ppmraw", 4, true},
                          {8, "ppmraw", 1, false}, {4, "ppmraw", 1, false},  {1, "pbmraw", 1, true}};
  const int resolutions[] = {50, 100};
  for (const MatchCase& c : kCases) {
    for (int dpi : resolutions) {
      for (const Depth& depth : depths) {
        test::PageSetup s = setupFor(c, dpi, depth.bits, depth.alpha);
        if (!depth.cieColor) s.loadFlags = FilterLoadParams::kNoCieColor;
        SCOPED_TRACE(std::string(c.file) + (c.turnedTo >= 0 ? " turned to " + std::to_string(c.turnedTo) : "") +
                     " page " + std::to_string(c.page) + " at " + std::to_string(dpi) + " dpi, " +
                     std::to_string(depth.bits) + " bits, alpha " + std::to_string(depth.alpha) +
                     (depth.cieColor ? ", CIE colour" : ""));
        auto records = test::makeLoad(s);
        ASSERT_NE(records, nullptr);
        ASSERT_EQ(test::runLoad(*records), 1);
        HostBitmap reference{};
        ASSERT_TRUE(test::referenceRaster(s, depth.device, referenceOptions(c, depth.cieColor), &reference));
        // Palette depths are dithered: their blocks are compared.
        int block = depth.bits == 8 || depth.bits == 1 ? test::kDitherBlock : 1;
        int noise = depth.bits == 8 ? test::kPaletteNoise : depth.bits == 1 ? test::kHalftoneNoise : test::kSampleNoise;
        test::RasterDifference d = test::compareRasters(records->bitmap(), reference, block, noise);
        hostBitmapRelease(&reference);
        ASSERT_TRUE(d.sameSize);
        double share = d.share();
        EXPECT_LE(share, test::kMaxDifferingShare);
      }
    }
  }
}

// The tolerance is tight enough to tell another page, a flipped page and a
// page shifted by two pixels from the right one.
TEST(RasterMatch, WrongPagesFail) {
  test::PageSetup s = setupFor(kCases[0], 50, 24, 1);
  auto records = test::makeLoad(s);
  ASSERT_EQ(test::runLoad(*records), 1);
  HostBitmap& rendered = records->bitmap();
  HostBitmap reference{};
  ASSERT_TRUE(test::referenceRaster(s, "ppmraw", referenceOptions(kCases[0], true), &reference));
  ASSERT_LE(test::compareRasters(rendered, reference).share(), test::kMaxDifferingShare);

  test::PageSetup other = s;
  other.page = 2;
  HostBitmap otherPage{};
  ASSERT_TRUE(test::referenceRaster(other, "ppmraw", referenceOptions(kCases[1], true), &otherPage));
  EXPECT_GT(test::compareRasters(rendered, otherPage).share(), test::kMaxDifferingShare);
  for (int block : {1, test::kDitherBlock}) {
    int noise = block == 1 ? test::kSampleNoise : test::kPaletteNoise;
    EXPECT_GT(test::compareRasters(rendered, otherPage, block, noise).share(), test::kMaxDifferingShare);
  }
  hostBitmapRelease(&otherPage);

  // Flipped: the same rows in the other order.
  rendered.rowOrder = 0;
  EXPECT_GT(test::compareRasters(rendered, reference).share(), test::kMaxDifferingShare);
  EXPECT_GT(test::compareRasters(rendered, reference, test::kDitherBlock, test::kPaletteNoise).share(),
            test::kMaxDifferingShare);
  rendered.rowOrder = 1;
  // Shifted two pixels to the right.
  const auto stride = static_cast<std::size_t>(rendered.bytesPerLine);
  for (int y = 0; y < rendered.height; ++y) {
    std::uint8_t* row = rendered.pixels + stride * static_cast<std::size_t>(y);
    std::memmove(row + 6, row, stride - 6);
  }
  EXPECT_GT(test::compareRasters(rendered, reference).share(), test::kMaxDifferingShare);
  hostBitmapRelease(&reference);
}

}  // namespace
}  // namespace pdffilter
