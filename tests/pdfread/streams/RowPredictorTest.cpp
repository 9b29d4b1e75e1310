#include "pdfread/streams/RowPredictor.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <vector>

#include "pdfread/streams/DecoderTestSource.h"

namespace pdffilter {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes predict(std::int32_t predictor, std::int32_t columns, std::int32_t colours, std::int32_t bits, Bytes input) {
  test::DecoderTestSource source(std::move(input));
  RowPredictor rows(&source, predictor, columns, colours, bits);
  Bytes out;
  for (int c; (c = rows.readByte()) >= 0;) out.push_back(static_cast<std::uint8_t>(c));
  // The end stays the end.
  EXPECT_EQ(rows.readByte(), -1);
  EXPECT_EQ(rows.peekByte(), -1);
  return out;
}

TEST(RowPredictorTest, PngUpAddsToTheRowAboveStartingFromZeros) {
  EXPECT_EQ(predict(12, 4, 1, 8, {2, 1, 2, 3, 4, 2, 1, 1, 1, 255}), (Bytes{1, 2, 3, 4, 2, 3, 4, 3}));
}

TEST(RowPredictorTest, PngTagsSelectTheAlgorithmRowByRow) {
  const Bytes input = {
      0,   50,  50,  60, 10,   // None
      4,   0,   246, 5,  0,    // Paeth: up, left, upper left and up chosen
      1,   200, 100, 0,  0,    // Sub, wrapping
      2,   1,   200, 1,  250,  // Up, wrapping
      3,   0,   0,   0,  0,    // Average: the sum is taken before the shift
      5,   9,   8,   7,  6,    // unknown tags copy the row
      255, 1,   1,   1,  1,
  };
  const Bytes expected = {50, 50, 60,  10,  50,  40, 55, 10, 200, 44, 44, 44, 201, 244,
                          45, 38, 100, 172, 108, 73, 9,  8,  7,   6,  1,  1,  1,   1};
  // Every PNG predictor value reads the tags the same way.
  for (int predictor = 10; predictor <= 15; ++predictor) {
    SCOPED_TRACE(predictor);
    EXPECT_EQ(predict(predictor, 4, 1, 8, input), expected);
  }
}

TEST(RowPredictorTest, PngLeftIsOnePixelAwayForMultiByteAndSubBytePixels) {
  // Three colours of 16 bits: six bytes per pixel.
  EXPECT_EQ(predict(11, 2, 3, 16, {1, 1, 2, 3, 4, 5, 6, 1, 1, 1, 1, 1, 1}),
            (Bytes{1, 2, 3, 4, 5, 6, 2, 3, 4, 5, 6, 7}));
  // Two-bit grey: pixels are rounded up to a byte for the left neighbour.
  EXPECT_EQ(predict(11, 8, 1, 2, {1, 0x10, 0x01}), (Bytes{0x10, 0x11}));
}

TEST(RowPredictorTest, CutRowsAndTheEndOfData) {
  // A row cut short is the last, and only what it holds is handed out: a
  // few bytes cannot stand for rows of any declared width.
  EXPECT_EQ(predict(12, 4, 1, 8, {2, 1, 2, 3, 4, 2, 5}), (Bytes{1, 2, 3, 4, 6}));
  EXPECT_EQ(predict(2, 4, 1, 8, {1, 1, 1, 1, 5, 5}), (Bytes{1, 2, 3, 4, 5, 10}));
  // A tag without data ends the data.
  EXPECT_EQ(predict(12, 2, 1, 8, {0, 7, 8, 2}), (Bytes{7, 8}));
  // Without tags, a row with no data at all is not delivered.
  EXPECT_EQ(predict(2, 2, 1, 8, {1, 2, 3, 4}), (Bytes{1, 3, 3, 7}));
  EXPECT_EQ(predict(2, 2, 1, 8, {1, 2}), (Bytes{1, 3}));
  EXPECT_EQ(predict(12, 3, 1, 8, {}), Bytes{});
}

TEST(RowPredictorTest, TiffAddsTheValueOnePixelToTheLeft) {
  struct Case {
    const char* what;
    std::int32_t columns, colours, bits;
    Bytes input, expected;
  } cases[] = {
      {"8 bits, 3 colours",
       2,
       3,
       8,
       {1, 2, 3, 10, 20, 250, 1, 1, 1, 1, 1, 1},
       {1, 2, 3, 11, 22, 253, 1, 1, 1, 2, 2, 2}},
      {"16 bits, big-endian, modulo 65536",
       3,
       1,
       16,
       {0x00, 0xFF, 0x00, 0x02, 0xFF, 0xFF},
       {0x00, 0xFF, 0x01, 0x01, 0x01, 0x00}},
      {"16 bits, 2 colours", 2, 2, 16, {0, 1, 0, 2, 0, 3, 0, 4}, {0, 1, 0, 2, 0, 4, 0, 6}},
      {"4 bits, 2 colours, modulo 16", 2, 2, 4, {0x12, 0xFF}, {0x12, 0x01}},
      {"2 bits", 4, 1, 2, {0x55}, {0x6C}},
      {"1 bit: a running exclusive or, padding untouched", 10, 1, 1, {0x80, 0x00}, {0xFF, 0xC0}},
      {"1 bit, 3 colours", 3, 3, 1, {0xE0, 0x00, 0x00, 0x00}, {0xFF, 0x80, 0x00, 0x00}},
      {"2 bits, 3 colours: pixels across bytes", 4, 3, 2, {0x1B, 0x6C, 0x93}, {0x1B, 0x8A, 0xB9}},
      {"1 bit, 2 colours, a cut row", 12, 2, 1, {0xA5, 0x3C}, {0x84, 0x30}},
      {"16 bits, cut after a value's first byte", 3, 1, 16, {0, 1, 2, 3, 4}, {0, 1, 2, 4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(predict(2, c.columns, c.colours, c.bits, c.input), c.expected);
  }
}

// Parameters that describe no row, or none a producer writes (bits other
// than 1, 2, 4, 8 and 16, more than 32 colours, rows beyond 16 MB).
TEST(RowPredictorTest, ParametersWithoutARowGiveNoData) {
  const Bytes input = {0, 1, 2, 3, 4, 5, 6, 7};
  struct Case {
    std::int32_t columns, colours, bits;
  } cases[] = {{0, 1, 8}, {1, 0, 8},  {1, 1, 0},  {-5, 1, 8},      {1 << 30, 4, 16}, {0x7FFFFFFF, 0x7FFFFFFF, 8},
               {1, 1, 3}, {1, 1, 32}, {1, 33, 8}, {1 << 24, 1, 8}, {1 << 22, 4, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " " << c.colours << " " << c.bits);
    test::DecoderTestSource source(input);
    RowPredictor rows(&source, 12, c.columns, c.colours, c.bits);
    EXPECT_FALSE(rows.usable());
    EXPECT_EQ(rows.readByte(), -1);
  }
}

// A predictor's rows are had when the first is decoded, so that parsing a
// stream whose parameters claim wide rows costs nothing.
TEST(RowPredictorTest, RowsAreHadOnTheFirstRead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps no heap figures";
#elif defined(_WIN32)
  GTEST_SKIP() << "the Windows C run-time keeps no heap figures";
#else
  test::DecoderTestSource source({2, 5});
  const std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
  RowPredictor rows(&source, 12, 4 << 20, 1, 8);
  ASSERT_TRUE(rows.usable());
  EXPECT_LT(mallinfo2().uordblks + mallinfo2().hblkhd - before, std::size_t{1} << 16);
  // The cut row hands out its one byte.
  EXPECT_EQ(rows.readByte(), 5);
  EXPECT_EQ(rows.readByte(), -1);
#endif
}

TEST(RowPredictorTest, RestartForgetsThePreviousRow) {
  test::DecoderTestSource source({2, 5, 2, 5});
  RowPredictor rows(&source, 12, 1, 1, 8);
  EXPECT_EQ(rows.readByte(), 5);
  EXPECT_EQ(rows.readByte(), 10);
  source.restart();
  rows.restart();
  EXPECT_EQ(rows.readByte(), 5);
}

}  // namespace
}  // namespace pdffilter
