// PostScript and EPS files of real producers measured by the info request
// and rendered through the load request, against gs: as many pages as gs
// renders, and the page the module delivers equal to the bottom-left part
// of gs's own page (an EPS picture: all of gs -dEPSCrop's), with nothing of
// gs's page outside it.  A page the measure makes too small, too large or
// of another size, or a page count that reaches the wrong page, fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
  std::int32_t width = 0, height = 0, pageCount = 0;
};

Measured measure(const std::string& path, int dpi) {
  host::InfoRequestRecords records(test::widen(path));
  records.setResolution(dpi, dpi);
  Measured m;
  EXPECT_TRUE(records.open());
  EXPECT_EQ(infoRequest(records.request().data()), 1);
  m.width = records.info().get<FileInfoRecord::width>();
  m.height = records.info().get<FileInfoRecord::height>();
  m.pageCount = records.info().get<FileInfoRecord::pageCount>();
  return m;
}

// The pages gs renders: one box per page from its bbox device.
int pagesGsRenders(const std::string& path) {
  test::CommandOutput out =
      test::runShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox '" + path + "' 2>&1 </dev/null");
  int pages = 0;
  for (std::size_t at = out.text.find("%%HiResBoundingBox:"); at != std::string::npos;
       at = out.text.find("%%HiResBoundingBox:", at + 1)) {
    ++pages;
  }
  return pages;
}

bool isWhite(const unsigned char rgb[3]) {
  return rgb[0] >= 255 - test::kSampleNoise && rgb[1] >= 255 - test::kSampleNoise && rgb[2] >= 255 - test::kSampleNoise;
}

struct PageMatch {
  std::int64_t blocks = 0, differing = 0;  // block averages within the delivered page
  int largest = 0;
  std::int64_t outside = 0, inkedOutside = 0;  // pixels of gs's page beyond it
};

// Glyph edges of the display device and the file device differ by a pixel
// here and there on pages dense with text, so the pages are compared as the
// averages of small blocks; another page, or one shifted by a line, differs
// in most blocks.
constexpr int kBlock = 4;
constexpr int kBlockNoise = 40;

// Compares the delivered page with the bottom-left part of gs's page of its
// size (both counted from the top here, so the part starts refHeight -
// height rows down), and counts the inked pixels of gs's page beyond it.
PageMatch matchBottomLeft(const HostBitmap& page, const HostBitmap& reference) {
  PageMatch m;
  const int top = reference.height - page.height;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      if (x < page.width && y >= top) continue;
      unsigned char ref[3];
      host::pixelColor(reference, x, y, ref);
      ++m.outside;
      if (!isWhite(ref)) ++m.inkedOutside;
    }
  }
  for (int by = 0; by + kBlock <= page.height; by += kBlock) {
    for (int bx = 0; bx + kBlock <= page.width; bx += kBlock) {
      int got[3] = {0, 0, 0};
      int ref[3] = {0, 0, 0};
      for (int y = by; y < by + kBlock; ++y) {
        for (int x = bx; x < bx + kBlock; ++x) {
          unsigned char a[3];
          unsigned char b[3];
          host::pixelColor(page, x, y, a);
          host::pixelColor(reference, x, y + top, b);
          for (int c = 0; c < 3; ++c) {
            got[c] += a[c];
            ref[c] += b[c];
          }
        }
      }
      for (int c = 0; c < 3; ++c) {
        int d = std::abs(got[c] - ref[c]) / (kBlock * kBlock);
        ++m.blocks;
        if (d > kBlockNoise) ++m.differing;
        if (d > m.largest) m.largest = d;
      }
    }
  }
  return m;
}

struct Case {
  const char* file;
  int page;
  bool eps;
};

const Case kCases[] = {
    {"groff-pages.ps", 2, false},
    {"man-page.ps", 1, false},
    {"enscript-a4.ps", 3, false},
    {"enscript-color.ps", 4, false},
    {"enscript-letter-2up.ps", 2, false},
    {"gnuplot.ps", 2, false},
    {"ps2write.ps", 2, false},
    {"eps2write.eps", 1, true},
    {"gnuplot.eps", 1, true},
    {"gnuplot-cairo.eps", 1, true},
    {"imagemagick.eps", 1, true},
};

// One page of one file at one resolution; a fatal failure ends this one only.
void checkPage(const Case& c, const std::string& path, int gsPages, int dpi) {
  Measured m = measure(path, dpi);
  EXPECT_EQ(m.pageCount, gsPages);
  ASSERT_GE(m.pageCount, c.page);

  test::PageSetup s;
  s.path = path;
  s.page = c.page;
  s.pageCount = m.pageCount;
  s.width = m.width;
  s.height = m.height;
  s.xResolution = s.yResolution = dpi;
  s.loadFlags = FilterLoadParams::kNoCieColor;
  s.defaultFonts = 1;
  auto records = test::makeLoad(s);
  ASSERT_NE(records, nullptr);
  ASSERT_EQ(test::runLoad(*records), 1);

  HostBitmap reference{};
  ASSERT_TRUE(test::referenceRaster(s, "ppmraw", c.eps ? "-dEPSCrop" : "", &reference));
  const HostBitmap& page = records->bitmap();
  if (c.eps) {
    EXPECT_EQ(page.width, reference.width);
    EXPECT_EQ(page.height, reference.height);
  }
  bool fits = page.width <= reference.width && page.height <= reference.height;
  EXPECT_TRUE(fits) << page.width << " x " << page.height << " beyond gs's " << reference.width << " x "
                    << reference.height;
  if (fits) {
    PageMatch match = matchBottomLeft(page, reference);
    EXPECT_LE(static_cast<double>(match.differing), test::kMaxDifferingShare * static_cast<double>(match.blocks))
        << "largest difference " << match.largest;
    EXPECT_LE(static_cast<double>(match.inkedOutside), test::kMaxDifferingShare * static_cast<double>(match.outside))
        << match.inkedOutside << " inked pixels of gs's page are cut";
  }
  hostBitmapRelease(&reference);
}

TEST(PostScriptPagesMatch, RealProducersPagesAreWholeAndMatchTheCommand) {
  for (const Case& c : kCases) {
    std::string path = test::fixturePath(std::string("dsc/producers/") + c.file);
    int gsPages = pagesGsRenders(path);
    for (int dpi : {60, 100}) {
      SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page) + " at " + std::to_string(dpi) + " dpi");
      checkPage(c, path, gsPages, dpi);
    }
  }
}

}  // namespace
}  // namespace pdffilter
