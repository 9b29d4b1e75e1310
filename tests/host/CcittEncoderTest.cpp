#include "host/kit/CcittEncoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/HostOperations.h"
#include "host/Oracles.h"
#include "host/OwnedBitmap.h"
#include "host/kit/MemorySink.h"

namespace pdffilter::host {
namespace {

using test::OwnedBitmap;

// The TIFF forms of the three schemes, for libtiff: Group 3 needs an EOL
// before every line; its two-dimensional form mixes line kinds (K = 4).
struct TiffForm {
  const char* name;
  CcittEncoder::Options options;
  std::int32_t compression;
  std::uint32_t t4Options;
};
const TiffForm kTiffForms[] = {
    {"T.4 1-D", {CcittEncoder::Scheme::T4OneD, 1, true}, 3, 0},
    {"T.4 2-D K=1", {CcittEncoder::Scheme::T4TwoD, 1, true}, 3, 1},
    {"T.4 2-D K=4", {CcittEncoder::Scheme::T4TwoD, 4, true}, 3, 1},
    {"T.6", {CcittEncoder::Scheme::T6, 1, false}, 4, 0},
};

std::vector<std::uint8_t> encode(OwnedBitmap& image, const CcittEncoder::Options& options) {
  MemorySink sink;
  EXPECT_TRUE(CcittEncoder::encodeBitmap(image.bitmap, options, sink));
  return sink.bytes();
}

void expectLibtiffReadsBack(OwnedBitmap& image, const std::string& what) {
  std::vector<std::uint8_t> want = image.blackBits();
  for (const TiffForm& form : kTiffForms) {
    std::vector<std::uint8_t> got = test::libtiffDecode(encode(image, form.options), image.bitmap.width,
                                                        image.bitmap.height, form.compression, form.t4Options);
    EXPECT_TRUE(got == want) << what << " in " << form.name << ": " << got.size() << " bytes back, " << want.size()
                             << " expected";
  }
}

// The raw streams of the fax format codes, read with the K the writer
// declares for them.
void expectGhostscriptReadsBack(OwnedBitmap& image, const std::string& what) {
  std::vector<std::uint8_t> want = image.blackBits();
  const std::pair<std::int32_t, const char*> formats[] = {
      {kFormatFaxG3OneD, "0"}, {kFormatFaxG3TwoD, "1"}, {kFormatFaxG4, "-1"}};
  for (const auto& [format, k] : formats) {
    CcittEncoder::Options options;
    ASSERT_TRUE(CcittEncoder::optionsForFormat(format, &options));
    std::string filter = std::string("<< /K ") + k + " /Columns " + std::to_string(image.bitmap.width) +
                         " /BlackIs1 true >> /CCITTFaxDecode filter";
    std::vector<std::uint8_t> got = test::ghostscriptDecode(encode(image, options), filter);
    EXPECT_TRUE(got == want) << what << " as format " << format << ": " << got.size() << " bytes back, " << want.size()
                             << " expected";
  }
}

// Rows whose runs take every length from 0 to past the longest make-up
// code in both colours, shifted from row to row so that the reference line
// offers every vertical and pass situation.
void fillEveryRunLength(OwnedBitmap& image) {
  const std::int32_t width = image.bitmap.width;
  std::int32_t run = 0;
  for (std::int32_t y = 0; y < image.bitmap.height; ++y) {
    bool black = y % 2 == 1;
    std::int32_t x = y % 5;
    while (x < width) {
      for (std::int32_t i = 0; i < run && x < width; ++i, ++x) image.setBlack(x, y, black);
      black = !black;
      run = (run * 7 + 13) % 2700;
      if (y % 3 == 0) run = run % 9;
    }
  }
}

TEST(CcittEncoder, RunsOfEveryLengthDecodeWithLibtiffAndGhostscript) {
  OwnedBitmap image(10000, 48, 1);
  fillEveryRunLength(image);
  expectLibtiffReadsBack(image, "every run length");
  expectGhostscriptReadsBack(image, "every run length");
}

TEST(CcittEncoder, TextPagesAt200And300DpiDecodeToTheirBits) {
  for (int dpi : {200, 300}) {
    OwnedBitmap page;
    test::loadImage(test::renderedTextPage(dpi), page);
    ASSERT_EQ(page.bitmap.width, 17 * dpi / 2);
    expectLibtiffReadsBack(page, "text page at " + std::to_string(dpi));
    expectGhostscriptReadsBack(page, "text page at " + std::to_string(dpi));
  }
}

TEST(CcittEncoder, AdversarialImagesDecodeToTheirBits) {
  struct Case {
    const char* name;
    std::int32_t width, height;
    int pattern;  // 0 white, 1 black, 2 checkerboard, 3 columns, 4 noise, 5 border
  };
  const Case cases[] = {
      {"all white", 1728, 40, 0},
      {"all black", 1728, 40, 1},
      {"checkerboard", 1001, 30, 2},
      // libtiff's one-dimensional decoder has room for only width runs
      // when the width is a multiple of 32, one short of this pattern's.
      {"columns", 641, 20, 3},
      {"noise", 777, 50, 4},
      {"one pixel wide black", 1, 30, 1},
      {"one pixel wide noise", 1, 64, 4},
      {"10000 wide noise", 10000, 12, 4},
      {"10000 wide black", 10000, 5, 1},
      {"edges only", 300, 9, 5},
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    for (bool whiteFirst : {false, true}) {
      OwnedBitmap image(c.width, c.height, 1, whiteFirst ? 0 : 1, whiteFirst);
      for (std::int32_t y = 0; y < c.height; ++y) {
        for (std::int32_t x = 0; x < c.width; ++x) {
          bool black = c.pattern == 1 || (c.pattern == 2 && (x + y) % 2 == 1) || (c.pattern == 3 && x % 2 == 0) ||
                       (c.pattern == 4 && random() % 3 == 0) ||
                       (c.pattern == 5 && (x == 0 || x == c.width - 1 || y == 0));
          image.setBlack(x, y, black);
        }
      }
      std::string what = std::string(c.name) + (whiteFirst ? " (white first, bottom-up)" : "");
      expectLibtiffReadsBack(image, what);
      expectGhostscriptReadsBack(image, what);
    }
  }
}

TEST(CcittEncoder, OnlyTheFaxFormatCodesHaveOptions) {
  CcittEncoder::Options options;
  ASSERT_TRUE(CcittEncoder::optionsForFormat(kFormatFaxG3TwoD, &options));
  EXPECT_EQ(options.scheme, CcittEncoder::Scheme::T4TwoD);
  EXPECT_EQ(options.k, 1);
  EXPECT_TRUE(options.endOfLine);
  ASSERT_TRUE(CcittEncoder::optionsForFormat(kFormatFaxG3OneD, &options));
  EXPECT_FALSE(options.endOfLine);
  ASSERT_TRUE(CcittEncoder::optionsForFormat(kFormatFaxG4, &options));
  EXPECT_FALSE(options.endOfLine);
  // The codes beside the fax codes, and the other bilevel compressors'.
  for (std::int32_t format : {0, kFormatFaxG3OneD - 1, kFormatFaxG4 + 1, kFormatLzw, kFormatJbig2}) {
    EXPECT_FALSE(CcittEncoder::optionsForFormat(format, &options));
  }
}

}  // namespace
}  // namespace pdffilter::host
