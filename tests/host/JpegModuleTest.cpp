// The kit's JPEG module, QFCMP14NU.DLL, loaded as the filter module loads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/HostOperations.h"
#include "host/JpegDecoding.h"
#include "host/OwnedBitmap.h"
#include "host/SyntheticPhoto.h"
#include "platform/Platform.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using test::JpegDecoding;
using test::OwnedBitmap;

// Loads the module anew for each test and calls it through its one looked-up entry point. A test
// paints a bitmap, rowsOf turns it into input rows and the samples expected back, and save makes
// the call.
class JpegModule : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = platform::loadLibrary(test::binPath(kJpegModuleName).c_str());
    ASSERT_NE(library_, nullptr);
    save_ = reinterpret_cast<SaveBufferFn>(platform::findSymbol(library_, kJpegEntryName));
    ASSERT_NE(save_, nullptr);
  }
  void TearDown() override { platform::freeLibrary(library_); }

  // Rows as the writer hands them over: in the bitmap's storage order, the
  // height negative when that is top row first; 24-bit rows as red, green,
  // blue.
  struct Rows {
    std::vector<std::uint8_t> bytes;
    BitmapInfoHeader header;
    std::vector<std::uint8_t> expected;  // decoded samples wanted, top row first
  };
  // Works on a copy, so the bitmap keeps its own byte order. The expected samples are taken after
  // red and blue are swapped and leave out the padding at the end of each row, to line up with
  // what JpegDecoding returns.
  static Rows rowsOf(const HostBitmap& bitmap) {
    Rows rows;
    const std::size_t stride = static_cast<std::size_t>(bitmap.bytesPerLine);
    rows.bytes.assign(bitmap.pixels, bitmap.pixels + stride * bitmap.height);
    const int channels = bitmap.bitsPerPixel / 8;
    for (int y = 0; y < bitmap.height; ++y) {
      std::uint8_t* row = rows.bytes.data() + stride * y;
      if (channels == 3) {
        for (int x = 0; x < bitmap.width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
      }
    }
    for (int y = 0; y < bitmap.height; ++y) {
      // Row order 1 stores the top row first. Otherwise the rows are counted from the end: in a
      // bitmap of 48 rows, the top one is stored row 47.
      int stored = bitmap.rowOrder == 1 ? y : bitmap.height - 1 - y;
      const std::uint8_t* row = rows.bytes.data() + stride * stored;
      rows.expected.insert(rows.expected.end(), row, row + bitmap.width * channels);
    }
    rows.header.width = bitmap.width;
    rows.header.height = bitmap.rowOrder == 1 ? -bitmap.height : bitmap.height;
    rows.header.bitCount = static_cast<std::uint16_t>(bitmap.bitsPerPixel);
    return rows;
  }

  std::int32_t save(const Rows& rows, std::vector<std::uint8_t>& out, std::int32_t quality, std::int32_t format,
                    std::int32_t capacity) {
    out.assign(static_cast<std::size_t>(capacity), 0);
    // Carries the block's capacity in and the coded length out. Only a successful call trims the
    // block to that length; after a failure it keeps its full capacity.
    std::int32_t size = capacity;
    std::int32_t result = save_(rows.bytes.data(), &rows.header, out.data(), &size, quality, 0, format, 0, 0);
    if (result >= 1) out.resize(static_cast<std::size_t>(size));
    return result;
  }

  platform::LibraryHandle library_ = nullptr;
  SaveBufferFn save_ = nullptr;
};

// Bounds on the mean absolute sample error of the photo-like picture: the
// best quality factor is near lossless, and the error grows as the factor
// does.
TEST_F(JpegModule, ColourRowsCodeAsBaselineJfifWithTheFormatsSampling) {
  // Neither side is a multiple of 8 or 16, so the blocks at the right and bottom edges are only
  // partly covered by the picture.
  OwnedBitmap photo(301, 203, 24, 1);
  test::paintPhoto(photo.bitmap);
  Rows rows = rowsOf(photo.bitmap);
  struct Case {
    std::int32_t format;
    int h, v;
  };
  for (const Case& c : {Case{kFormatJpeg, 1, 1}, Case{kFormatJpeg422, 2, 1}, Case{kFormatJpeg411, 2, 2}}) {
    // These starting values let the first quality factor pass both comparisons. They are reset for
    // each format, so errors and sizes are compared only within one format.
    double previousError = -1;
    std::size_t previousSize = SIZE_MAX;
    for (auto [quality, bound] : {std::pair{2, 1.0}, std::pair{27, 3.0}, std::pair{72, 4.5}}) {
      std::vector<std::uint8_t> out;
      ASSERT_EQ(save(rows, out, quality, c.format, 1 << 20), 1);
      JpegDecoding decoded = JpegDecoding::of(out);
      ASSERT_TRUE(decoded.ok);
      EXPECT_TRUE(decoded.baseline && decoded.jfif);
      EXPECT_EQ(decoded.width, 301);
      EXPECT_EQ(decoded.height, 203);
      EXPECT_EQ(decoded.components, 3);
      EXPECT_EQ(decoded.lumaSampling[0], c.h) << c.format;
      EXPECT_EQ(decoded.lumaSampling[1], c.v) << c.format;
      double error = test::meanError(decoded.samples, rows.expected);
      EXPECT_LT(error, bound) << "format " << c.format << " quality " << quality;
      EXPECT_GT(error, previousError);
      EXPECT_LT(out.size(), previousSize);
      previousError = error;
      previousSize = out.size();
    }
  }
}

TEST_F(JpegModule, TheHeightsSignTellsTheRowOrder) {
  std::vector<std::uint8_t> decoded[2];
  for (int order : {0, 1}) {
    OwnedBitmap photo(64, 48, 24, order);
    test::paintPhoto(photo.bitmap);
    Rows rows = rowsOf(photo.bitmap);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(save(rows, out, 2, kFormatJpeg, 1 << 20), 1);
    decoded[order] = JpegDecoding::of(out).samples;
    EXPECT_LT(test::meanError(decoded[order], rows.expected), 1.0);
  }
  // The same picture stored in either order must decode to identical samples, not just close ones:
  // the order of the rows may not influence the coding.
  EXPECT_EQ(decoded[0], decoded[1]);
}

TEST_F(JpegModule, EightBitRowsCodeAsGray) {
  OwnedBitmap gray(150, 77, 8, 0);
  for (int y = 0; y < 77; ++y) {
    // The ramp runs from 0 to 255 across the columns, shifts by one with each row and wraps at
    // 256; halving it and adding 60 keeps the samples between 60 and 187. In row 0 the last column
    // gives 255 / 2 + 60 = 187, and in row 1 it wraps to 60.
    for (int x = 0; x < 150; ++x) gray.row(y)[x] = static_cast<std::uint8_t>((x * 255 / 149 + y) % 256 / 2 + 60);
  }
  Rows rows = rowsOf(gray.bitmap);
  std::vector<std::uint8_t> out;
  ASSERT_EQ(save(rows, out, 2, kFormatJpeg, 1 << 20), 1);
  JpegDecoding decoded = JpegDecoding::of(out);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.components, 1);
  EXPECT_LT(test::meanError(decoded.samples, rows.expected), 1.0);
}

TEST_F(JpegModule, ABlockTooSmallGivesMinus13AndAnExactOneSucceeds) {
  OwnedBitmap photo(120, 90, 24, 1);
  test::paintPhoto(photo.bitmap);
  Rows rows = rowsOf(photo.bitmap);
  std::vector<std::uint8_t> whole;
  ASSERT_EQ(save(rows, whole, 2, kFormatJpeg, 1 << 20), 1);
  // The length of a coding made with ample room is the exact limit: one byte less must fail, and
  // exactly this much must give the same bytes again.
  const std::int32_t length = static_cast<std::int32_t>(whole.size());
  std::vector<std::uint8_t> out;
  EXPECT_EQ(save(rows, out, 2, kFormatJpeg, length - 1), -13);
  EXPECT_EQ(save(rows, out, 2, kFormatJpeg, 100), -13);
  ASSERT_EQ(save(rows, out, 2, kFormatJpeg, length), 1);
  EXPECT_EQ(out, whole);
}

TEST_F(JpegModule, RowsItCannotCodeGiveMinus13) {
  OwnedBitmap photo(16, 16, 24, 1);
  Rows rows = rowsOf(photo.bitmap);
  std::vector<std::uint8_t> out;
  // Here the format number alone is wrong. The cases below each spoil one header field and put it
  // right before the next, so that a single fault is tested at a time.
  EXPECT_EQ(save(rows, out, 2, 11, 4096), -13);
  rows.header.bitCount = 16;
  EXPECT_EQ(save(rows, out, 2, kFormatJpeg, 4096), -13);
  rows.header.bitCount = 24;
  rows.header.size = 12;
  EXPECT_EQ(save(rows, out, 2, kFormatJpeg, 4096), -13);
  rows.header.size = 40;
  rows.header.height = 0;
  EXPECT_EQ(save(rows, out, 2, kFormatJpeg, 4096), -13);
  // Beyond baseline JPEG's 65535 columns: refused before any row is read.
  rows.header.height = -16;
  // The buffer holds rows of only 16 pixels, so reading even one row at this width would run far
  // past its end.
  rows.header.width = 70000;
  EXPECT_EQ(save(rows, out, 2, kFormatJpeg, 4096), -13);
}

}  // namespace
}  // namespace pdffilter
