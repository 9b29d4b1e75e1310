#include "host/kit/ImageFile.h"

#include <gtest/gtest.h>

#include <string>

#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "support/TestPaths.h"

namespace pdffilter::host {
namespace {

class Bitmap {
 public:
  Bitmap() : bitmap{} {}
  ~Bitmap() { hostBitmapRelease(&bitmap); }
  HostBitmap bitmap;
};

void fill(HostBitmap& b) {
  for (int y = 0; y < b.height; ++y) {
    for (int i = 0; i < b.bytesPerLine; ++i) {
      b.pixels[y * b.bytesPerLine + i] = static_cast<std::uint8_t>(y * 37 + i * 11);
    }
  }
  int count = b.bitsPerPixel <= 8 ? 1 << b.bitsPerPixel : 0;
  for (int i = 0; i < count; ++i) {
    b.colors[4 * i] = static_cast<std::uint8_t>(i * 3);
    b.colors[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
    b.colors[4 * i + 2] = static_cast<std::uint8_t>(i * 7);
  }
  // Palettes name fewer colours than the depth holds, as the display
  // device's 96-entry table does at 8 bits; the rows use every index.
  b.colorCount = count > 2 ? count * 3 / 8 : count;
}

TEST(ImageFile, PixelsSurviveARoundTripAtEveryDepth) {
  test::ScratchFolder folder;
  // 70 rows: more than one block of rows in the writers.
  constexpr int kHeight = 70;
  for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
    for (const char* extension : {".png", ".ppm"}) {
      for (int order : {0, 1}) {
        Bitmap source;
        ASSERT_TRUE(hostBitmapCreate(&source.bitmap, 37, kHeight, bits, order));
        fill(source.bitmap);
        std::string path = folder.file("img" + std::to_string(bits) + extension);
        std::string error;
        ASSERT_TRUE(writeImageFile(path, source.bitmap, &error)) << error;
        Bitmap back;
        ASSERT_TRUE(readImageFile(path, &back.bitmap, &error)) << error;
        EXPECT_EQ(back.bitmap.width, 37);
        EXPECT_EQ(back.bitmap.height, kHeight);
        for (int y = 0; y < kHeight; ++y) {
          for (int x = 0; x < 37; ++x) {
            unsigned char want[3], got[3];
            pixelColor(source.bitmap, x, y, want);
            pixelColor(back.bitmap, x, y, got);
            ASSERT_EQ(std::string(want, want + 3), std::string(got, got + 3))
                << bits << extension << " order " << order << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(ImageFile, PbmKeepsOneBitWithBlackAtOne) {
  test::ScratchFolder folder;
  std::string path = folder.file("a.pbm");
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("P1\n# comment\n3 2\n1 0 1\n0 1 0\n", f);
  std::fclose(f);
  Bitmap b;
  std::string error;
  ASSERT_TRUE(readImageFile(path, &b.bitmap, &error)) << error;
  EXPECT_EQ(b.bitmap.bitsPerPixel, 1);
  EXPECT_EQ(b.bitmap.pixels[0], 0xA0);
  EXPECT_EQ(b.bitmap.pixels[b.bitmap.bytesPerLine], 0x40);
  unsigned char rgb[3];
  pixelColor(b.bitmap, 0, 0, rgb);
  EXPECT_EQ(rgb[0], 0);
  pixelColor(b.bitmap, 1, 0, rgb);
  EXPECT_EQ(rgb[0], 255);
}

TEST(ImageFile, BlackAndWhiteGoesToPbmWhicheverIndexIsBlack) {
  test::ScratchFolder folder;
  for (bool whiteFirst : {true, false}) {
    Bitmap source;
    ASSERT_TRUE(hostBitmapCreate(&source.bitmap, 13, 3, 1, 1));
    fill(source.bitmap);
    std::uint8_t first = whiteFirst ? 255 : 0;
    std::uint8_t second = static_cast<std::uint8_t>(255 - first);
    for (int k = 0; k < 3; ++k) {
      source.bitmap.colors[k] = first;
      source.bitmap.colors[4 + k] = second;
    }
    std::string path = folder.file("bw.pbm");
    std::string error;
    ASSERT_TRUE(writeImageFile(path, source.bitmap, &error)) << error;
    FILE* f = std::fopen(path.c_str(), "rb");
    char magic[3] = {};
    ASSERT_EQ(std::fread(magic, 1, 2, f), 2u);
    std::fclose(f);
    EXPECT_STREQ(magic, "P4");
    Bitmap back;
    ASSERT_TRUE(readImageFile(path, &back.bitmap, &error)) << error;
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 13; ++x) {
        unsigned char want[3], got[3];
        pixelColor(source.bitmap, x, y, want);
        pixelColor(back.bitmap, x, y, got);
        ASSERT_EQ(want[0], got[0]) << whiteFirst << " at " << x << "," << y;
      }
    }
  }
}

TEST(ImageFile, DamagedFilesAreRefused) {
  test::ScratchFolder folder;
  const char* bodies[] = {"P6\n10 10\n255\nabc", "P5\n-3 2\n255\n", "P7\n", "\x89PNG\r\n\x1a\nxxxxxxxx", ""};
  int i = 0;
  for (const char* body : bodies) {
    std::string path = folder.file("bad" + std::to_string(i++));
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(body, f);
    std::fclose(f);
    Bitmap b;
    std::string error;
    EXPECT_FALSE(readImageFile(path, &b.bitmap, &error)) << body;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace pdffilter::host
