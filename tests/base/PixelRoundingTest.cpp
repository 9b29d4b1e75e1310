#include "base/PixelRounding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace pdffilter {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

// The interpreter's crop of a box side: the side in single precision, an
// exact half up.  The rows were checked against gs -dEPSCrop.
TEST(PixelRounding, CropSidesAreFormedInSinglePrecisionWithHalvesUp) {
  struct Case {
    double low, high;
    std::int32_t dpi;
    std::int64_t pixels;
  } cases[] = {
      {0, 562.5, 72, 563},
      {0, 628.5, 72, 629},
      {0, 0.5, 72, 1},
      {10.5, 218.4, 72, 208},
      {0, 169.6, 72, 170},
      {0, 218.4, 72, 218},
      {100, 0, 72, 100},
      {0, 0.24, 150, 0},
      {10.25, 11.33, 100, 1},
      {0, 1.08, 100, 2},
      {10.25, 15.65, 100, 7},
      {0, 5.4, 100, 8},
      {0, 2147483647, 72, 2147483648},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cropPixels(c.low, c.high, c.dpi), c.pixels) << c.low << " " << c.high << " at " << c.dpi;
  }
}

TEST(PixelRounding, WideRoundingKeepsTheRuleBeyondTheInt32Range) {
  EXPECT_EQ(roundPixelsWide(850.5L), 850);
  EXPECT_EQ(roundPixelsWide(850.51L), 851);
  EXPECT_EQ(roundPixelsWide(-2.7L), -2);
  EXPECT_EQ(roundPixelsWide(3.0e9L), 3000000000);
  EXPECT_GT(roundPixelsWide(1.0e30L), kMax);
  EXPECT_GT(roundPixelsWide(std::numeric_limits<long double>::quiet_NaN()), kMax);
  EXPECT_EQ(roundPixels(3.0e9L), kMax);
}

TEST(PixelRounding, ImageFieldsHoldEverySizeAndProductWithinTheInt32Range) {
  struct Case {
    std::int64_t bits, width, height;
    bool fits;
    std::int32_t imageSize;
  } cases[] = {
      {1, 1001, 10, true, 1280},
      {24, 16384, 10922, true, 536838144},
      {24, 30000, 30000, false, 0},  // the image's bytes
      {1, 30000, 30000, true, 112560000},
      {1, 50000, 50000, false, 0},  // the pixel count, though the bytes fit
      {1, kMax - 7, 1, false, 0},   // the bits of a row with its padding
      {24, kMax + 1, 1, false, 0},
      {24, 1, kMax + 1, false, 0},
      {24, -1, 1, false, 0},
      {8, 0, 0, true, 0},
  };
  for (const auto& c : cases) {
    std::int32_t size = -1;
    EXPECT_EQ(fitsImageFields(c.bits, c.width, c.height, &size), c.fits) << c.bits << " " << c.width << " " << c.height;
    if (c.fits) {
      EXPECT_EQ(size, c.imageSize);
    }
  }
}

}  // namespace
}  // namespace pdffilter
