// A page the interpreter renders in bands (its page image refused) against
// the same page rendered whole: the same pixels at every depth, delivered
// bottom row first with the first and last row marked, and a host that
// stops the delivery in the middle of the page stops it there.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "RenderSupport.h"
#include "base/HostRecords.h"
#include "base/Result.h"
#include "interp/DisplayDevice.h"
#include "interp/KeptDocument.h"
#include "interp/ThreadState.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

struct Rendered {
  std::int32_t result = 0;
  std::vector<std::uint8_t> pixels;  // of each row, its padding left out
  std::vector<std::int32_t> flags;
  std::int32_t rowsStored = 0;
};

class BandedRender : public ::testing::Test {
 protected:
  void TearDown() override {
    setPageImageLimit(kPageImageLimit);
    letGoOfKeptDocument(getThreadState()->interpreter);
  }

  // A page with a new instance, whole or in bands.
  static Rendered render(const test::PageSetup& s, bool inBands, int refuseAtRow = -1) {
    letGoOfKeptDocument(getThreadState()->interpreter);
    setPageImageLimit(inBands ? 0 : std::numeric_limits<std::size_t>::max());
    auto records = test::makeLoad(s);
    records->delivery().refuseAtRow = refuseAtRow;
    Rendered out;
    out.result = test::runLoad(*records);
    const HostBitmap& bitmap = records->bitmap();
    const std::size_t bits = static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.bitsPerPixel);
    for (int y = 0; y < bitmap.height; ++y) {
      const std::uint8_t* row = bitmap.pixels + static_cast<std::size_t>(y) * bitmap.bytesPerLine;
      out.pixels.insert(out.pixels.end(), row, row + bits / 8);
      if (bits % 8 != 0) out.pixels.push_back(row[bits / 8] & static_cast<std::uint8_t>(0xFF00 >> (bits % 8)));
    }
    out.flags = records->delivery().flags;
    out.rowsStored = records->delivery().rowsStored;
    return out;
  }

  static test::PageSetup page(const char* fixture, int page, int widthPoints, int heightPoints, int bits,
                              int dpi = 100) {
    test::PageSetup s;
    s.path = test::fixturePath(fixture);
    s.format = FileInfoRecord::kFormatPdf;
    s.page = page;
    s.pageCount = 2;
    s.bits = bits;
    s.xResolution = s.yResolution = dpi;
    s.width = (widthPoints * dpi + 36) / 72;
    s.height = (heightPoints * dpi + 36) / 72;
    s.alphaBits = 4;
    return s;
  }
};

TEST_F(BandedRender, BandsGiveThePixelsOfTheWholePageAtEveryDepth) {
  struct Case {
    const char* fixture;
    int page;
    int width;
    int height;
  };
  const Case cases[] = {{"render/letter2.pdf", 2, 612, 792},
                        {"streams/gs-images.pdf", 1, 612, 792},
                        {"render/rotated.pdf", 1, 792, 612},
                        {"render/a5land.pdf", 1, 595, 420}};
  for (const Case& c : cases) {
    for (int bits : {24, 32, 16, 8, 4, 1}) {
      const test::PageSetup s = page(c.fixture, c.page, c.width, c.height, bits);
      const Rendered whole = render(s, false);
      const std::uint32_t bandsBefore = bandsHandedOut();
      const Rendered banded = render(s, true);
      ASSERT_EQ(whole.result, 1) << c.fixture << " " << bits;
      EXPECT_EQ(banded.result, 1) << c.fixture << " " << bits;
      EXPECT_EQ(banded.rowsStored, s.height) << c.fixture << " " << bits;
      if (bits > 1) {
        EXPECT_TRUE(banded.pixels == whole.pixels) << c.fixture << " " << bits;
      } else {
        // Halftoned images take another phase in bands; text and lines
        // do not move.  (A 1-bit page goes in bands only past 8 MiB, some
        // 800 dpi for a letter page.)
        ASSERT_EQ(banded.pixels.size(), whole.pixels.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < whole.pixels.size(); ++i) differing += banded.pixels[i] != whole.pixels[i];
        EXPECT_LT(differing, whole.pixels.size() / 100) << c.fixture;
      }
      EXPECT_GT(bandsHandedOut(), bandsBefore) << c.fixture << " " << bits;
      // The first row first and the last row last.
      ASSERT_FALSE(banded.flags.empty());
      EXPECT_NE(banded.flags.front() & kDeliverFirstRow, 0) << c.fixture << " " << bits;
      EXPECT_NE(banded.flags.back() & kDeliverLastRow, 0) << c.fixture << " " << bits;
    }
  }
}

TEST_F(BandedRender, AHostThatStopsInTheMiddleGetsNoFurtherBand) {
  const test::PageSetup s = page("render/letter2.pdf", 1, 612, 792, 24, 300);
  const std::uint32_t bandsBefore = bandsHandedOut();
  const Rendered stopped = render(s, true, s.height / 2);
  EXPECT_GT(bandsHandedOut(), bandsBefore + 1);
  EXPECT_EQ(stopped.result, kDeliveryStopped);
  EXPECT_LT(stopped.rowsStored, s.height / 2 + 1);
  // Every call up to the refused one, none after it.
  EXPECT_EQ(stopped.flags.back() & kDeliverLastRow, 0);
  // The next page of the same instance is whole.
  const Rendered next = render(s, true);
  EXPECT_EQ(next.result, 1);
  EXPECT_EQ(next.rowsStored, s.height);
}

}  // namespace
}  // namespace pdffilter
