// Flate data with row prediction: PNG image data written by libpng and TIFF
// differenced rows made here, decoded through FlateStream's predictor.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "pdfread/streams/DecoderTestSource.h"
#include "pdfread/streams/FlateStream.h"

namespace pdffilter {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Rows are packed PNG-style without filter tags: top to bottom, each starting on a byte boundary.
// This is the form the decoder should give back, so tests compare against rows directly.
struct Image {
  int width;
  int height;
  int depth;
  int colourType;
  int channels;
  Bytes rows;
  // Rounds up to whole bytes: 13 values of 2 bits are 26 bits, so 4 bytes. The cast comes first so
  // that the product is computed in std::size_t.
  std::size_t rowBytes() const { return (static_cast<std::size_t>(width) * channels * depth + 7) / 8; }
};

// The same seed gives the same image, so a failing case can be repeated.
Image randomImage(int width, int height, int depth, int colourType, int channels, unsigned seed) {
  Image image{width, height, depth, colourType, channels, {}};
  std::mt19937 random(seed);
  image.rows.resize(image.rowBytes() * height);
  // Smooth areas with noise give the filters something to choose between.
  for (std::size_t i = 0; i < image.rows.size(); ++i) {
    // About one byte in four is noise. The others follow a ramp that climbs by nearly 7 a row,
    // with a ripple of 0 to 4 on top.
    image.rows[i] = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : (i * 7 / (image.rowBytes() + 1)) + i % 5);
  }
  // Padding bits after the last value are left zero.
  const int used = width * channels * depth % 8;
  // The tests compare whole bytes, so padding counts too. With 26 bits a row, used is 2 and 0xFF00
  // >> 2 ends in 0xC0, which keeps the top two bits of the last byte.
  if (used != 0) {
    for (int y = 0; y < height; ++y)
      image.rows[(y + 1) * image.rowBytes() - 1] &= static_cast<std::uint8_t>(0xFF00 >> used);
  }
  return image;
}

// libpng calls this many times for one file, with pieces of any length, so it must append and
// never replace. The io pointer is the vector given to png_set_write_fn.
void appendPng(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// The zlib stream of the image's IDAT chunks as libpng writes them.
Bytes pngImageData(const Image& image, int filters) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes file;
  png_set_write_fn(png, &file, appendPng, nullptr);
  png_set_IHDR(png, info, image.width, image.height, image.depth, image.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // filters is a mask. With one bit set libpng is held to that filter; with several it chooses row
  // by row.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(image.rows.data() + y * image.rowBytes()));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);

  Bytes data;
  // Skips the 8-byte signature, then steps from chunk to chunk. A chunk has a 4-byte length, a
  // 4-byte type, the data and a 4-byte CRC, hence 12 bytes besides the data. The IDAT chunks are
  // pieces of a single zlib stream, so their data is joined with nothing in between.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::size_t length = std::size_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) {
      data.insert(data.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
    }
    at += 12 + length;
  }
  return data;
}

// Predictor 1 leaves the inflated bytes as they are, 2 undoes TIFF differencing, and 10 to 15 mean
// PNG rows with a leading tag byte.
Bytes decode(const Bytes& encoded, int predictor, int columns, int colours, int bits) {
  FlateStream stream(new test::DecoderTestSource(encoded), predictor, columns, colours, bits);
  return test::readAll(stream);
}

TEST(FlatePredictorTest, PngRowsWrittenByLibpngDecodeExactly) {
  struct Shape {
    int depth, colourType, channels;
  } shapes[] = {
      {1, PNG_COLOR_TYPE_GRAY, 1},       {2, PNG_COLOR_TYPE_GRAY, 1},  {4, PNG_COLOR_TYPE_GRAY, 1},
      {8, PNG_COLOR_TYPE_GRAY, 1},       {16, PNG_COLOR_TYPE_GRAY, 1}, {8, PNG_COLOR_TYPE_GRAY_ALPHA, 2},
      {8, PNG_COLOR_TYPE_RGB, 3},        {16, PNG_COLOR_TYPE_RGB, 3},  {8, PNG_COLOR_TYPE_RGB_ALPHA, 4},
      {16, PNG_COLOR_TYPE_RGB_ALPHA, 4},
  };
  const int filterSets[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                            PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
  bool tagSeen[5] = {};
  unsigned seed = 1;
  for (const Shape& shape : shapes) {
    for (int width : {1, 7, 33}) {
      for (int filters : filterSets) {
        SCOPED_TRACE(testing::Message() << "depth " << shape.depth << " channels " << shape.channels << " width "
                                        << width << " filters " << filters);
        const Image image = randomImage(width, 11, shape.depth, shape.colourType, shape.channels, seed++);
        const Bytes encoded = pngImageData(image, filters);
        // The unpredicted data shows which tags libpng chose.
        const Bytes tagged = decode(encoded, 1, 1, 1, 8);
        // Each row carries one tag byte: at depth 1 and width 7 a row is 1 + 1 bytes, so 11 rows
        // give 22.
        ASSERT_EQ(tagged.size(), (image.rowBytes() + 1) * image.height);
        for (std::size_t at = 0; at < tagged.size(); at += image.rowBytes() + 1) {
          ASSERT_LT(tagged[at], 5);
          tagSeen[tagged[at]] = true;
        }
        // The predictor is 15 whatever filters were used, so the decoder has to follow the tag of
        // each row and not the parameter.
        EXPECT_EQ(decode(encoded, 15, width, shape.channels, shape.depth), image.rows);
      }
    }
  }
  // Without this check a filter that libpng happened not to choose would go untested unnoticed.
  for (int tag = 0; tag < 5; ++tag) EXPECT_TRUE(tagSeen[tag]) << "tag " << tag;
}

// Sample j of a packed row: most significant bits first, 16-bit values
// high byte first.
unsigned sampleAt(const std::uint8_t* row, int j, int bits) {
  if (bits == 16) return unsigned{row[2 * j]} << 8 | row[2 * j + 1];
  if (bits == 8) return row[j];
  const int bit = j * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

void setSample(std::uint8_t* row, int j, int bits, unsigned value) {
  if (bits == 16) {
    row[2 * j] = static_cast<std::uint8_t>(value >> 8);
    row[2 * j + 1] = static_cast<std::uint8_t>(value);
  } else if (bits == 8) {
    row[j] = static_cast<std::uint8_t>(value);
  } else {
    const int bit = j * bits;
    // For 2-bit sample 5, bit is 10, so the sample lies in byte 1 and the shift is 8 - 2 - 2 = 4.
    // Only the bits under the mask change; the neighbours in the byte stay.
    const int shift = 8 - bits - bit % 8;
    const unsigned mask = ((1u << bits) - 1) << shift;
    row[bit / 8] = static_cast<std::uint8_t>((row[bit / 8] & ~mask) | ((value << shift) & mask));
  }
}

Bytes compress(const Bytes& data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 6), Z_OK);
  out.resize(size);
  return out;
}

TEST(FlatePredictorTest, TiffDifferencedRowsDecodeExactly) {
  std::mt19937 random(7);
  for (int bits : {1, 2, 4, 8, 16}) {
    for (int colours : {1, 3, 4}) {
      for (int columns : {1, 5, 17, 64}) {
        SCOPED_TRACE(testing::Message() << "bits " << bits << " colours " << colours << " columns " << columns);
        const int values = columns * colours;
        const std::size_t rowBytes = (static_cast<std::size_t>(values) * bits + 7) / 8;
        const int height = 6;
        Bytes rows(rowBytes * height);
        for (auto& b : rows) b = static_cast<std::uint8_t>(random());
        // Padding bits after the last value are not part of the data.
        if (values * bits % 8 != 0) {
          for (int y = 0; y < height; ++y)
            rows[y * rowBytes + rowBytes - 1] &= static_cast<std::uint8_t>(0xFF00 >> (values * bits % 8));
        }
        Bytes differenced = rows;
        const unsigned modulus = bits == 16 ? 0x10000u : 1u << bits;
        for (int y = 0; y < height; ++y) {
          std::uint8_t* row = differenced.data() + y * rowBytes;
          const std::uint8_t* original = rows.data() + y * rowBytes;
          // The first sample of each colour has no left neighbour and stays as it is. Differences
          // are taken from the untouched original, not from the row being written.
          for (int j = values - 1; j >= colours; --j) {
            // Adding the modulus keeps the difference from going below zero. With 4 bits, 3 after
            // 5 gives (3 + 16 - 5) % 16 = 14, and decoding gets back (14 + 5) % 16 = 3.
            setSample(row, j, bits,
                      (sampleAt(original, j, bits) + modulus - sampleAt(original, j - colours, bits)) % modulus);
          }
        }
        EXPECT_EQ(decode(compress(differenced), 2, columns, colours, bits), rows);
      }
    }
  }
}

TEST(FlatePredictorTest, RunsOfAnySizeGiveWhatReadByteGives) {
  const Image rgb = randomImage(37, 40, 8, PNG_COLOR_TYPE_RGB, 3, 11);
  const Image grey = randomImage(200, 30, 8, PNG_COLOR_TYPE_GRAY, 1, 12);
  const Image bits = randomImage(13, 20, 2, PNG_COLOR_TYPE_GRAY, 1, 13);
  const Bytes rgbData = pngImageData(rgb, PNG_ALL_FILTERS);
  std::mt19937 random(14);
  // 25 rows of 5 columns, 3 colours and 2 bytes a sample: 30 bytes a row, 750 in all. Cutting 7
  // bytes leaves 24 whole rows and 23 bytes of the last.
  Bytes tiffRows(5 * 3 * 2 * 25);
  for (auto& b : tiffRows) b = static_cast<std::uint8_t>(random());
  // Cases without rows are checked only for agreement between the ways of reading, not against
  // known pixels.
  struct Case {
    const char* what;
    Bytes encoded;
    int predictor, columns, colours, bits;
    const Bytes* rows;  // what it decodes to, when it is whole
  } cases[] = {
      {"PNG, three bytes a pixel", rgbData, 15, 37, 3, 8, &rgb.rows},
      {"PNG, one byte a pixel", pngImageData(grey, PNG_ALL_FILTERS), 15, 200, 1, 8, &grey.rows},
      {"PNG, two bits a pixel", pngImageData(bits, PNG_ALL_FILTERS), 15, 13, 1, 2, &bits.rows},
      // Cut rows keep the rest of the row above; a tag alone repeats it.
      {"PNG, data cut in a row",
       Bytes(rgbData.begin(), rgbData.begin() + static_cast<std::ptrdiff_t>(rgbData.size() * 2 / 3)), 15, 37, 3, 8,
       nullptr},
      {"PNG, rows longer than the data's", compress(grey.rows), 12, 77, 1, 8, nullptr},
      {"TIFF, 16 bits, three colours", compress(tiffRows), 2, 5, 3, 16, nullptr},
      {"TIFF, a last row cut", compress(Bytes(tiffRows.begin(), tiffRows.end() - 7)), 2, 5, 3, 16, nullptr},
  };
  // 111 is exactly one row of the RGB image (37 x 3), and 100000 is more than any case decodes to,
  // so its first run already reaches the end.
  const std::vector<std::int32_t> runSizes[] = {{1}, {2, 0, 5}, {111}, {4096, 0}, {100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One stream serves all the passes, as the read helpers restart it first. Each pass after the
    // first thus also starts from a stream read to its end.
    FlateStream stream(new test::DecoderTestSource(c.encoded), c.predictor, c.columns, c.colours, c.bits);
    const Bytes byBytes = test::readAll(stream);
    if (c.rows != nullptr) {
      EXPECT_EQ(byBytes, *c.rows);
    }
    // Two empty results would compare equal and prove nothing.
    EXPECT_FALSE(byBytes.empty());
    for (const auto& sizes : runSizes) {
      SCOPED_TRACE(testing::Message() << "first run " << sizes.front());
      ASSERT_EQ(test::readAllInRuns(stream, sizes), byBytes);
    }
  }
}

// Rows are predicted from the row above, so a row left over from the first pass would spoil the
// start of the second.
TEST(FlatePredictorTest, RestartDecodesTheSameRowsAgain) {
  const Image image = randomImage(20, 9, 8, PNG_COLOR_TYPE_RGB, 3, 5);
  FlateStream stream(new test::DecoderTestSource(pngImageData(image, PNG_ALL_FILTERS)), 15, 20, 3, 8);
  EXPECT_EQ(test::readAll(stream), image.rows);
  EXPECT_EQ(test::readAll(stream), image.rows);
}

TEST(FlatePredictorTest, UnusablePredictorParametersGiveAnEmptyStream) {
  const Bytes encoded = compress(Bytes(100, 1));
  EXPECT_TRUE(decode(encoded, 12, 0, 1, 8).empty());
  // 2^30 columns of 4 colours at 16 bits make 2^36 bits a row, beyond what 32-bit arithmetic can
  // hold.
  EXPECT_TRUE(decode(encoded, 12, 1 << 30, 4, 16).empty());
  // The raw bytes stay readable for what sits on top of the predictor.
  FlateStream stream(new test::DecoderTestSource(encoded), 12, 0, 1, 8);
  stream.restart();
  // The 1 is an inflated byte of the test data, read without prediction; the compressed data
  // itself starts with a zlib header byte.
  EXPECT_EQ(stream.readRawByte(), 1);
}

}  // namespace
}  // namespace pdffilter
