/*
 * Checks the JPEG decoding stream against libjpeg and against a tiny JPEG written out byte by
 * byte. Generated pictures go through encode(), and the result is decoded both by DctStream and by
 * referenceDecode(), so that the samples can be compared within small bounds. Damaged, truncated
 * and unsupported data must give whole MCU rows or nothing. Other tests compare the stream with
 * itself: single bytes, blocks and runs read in place have to agree, and so do reads after a
 * restart and inputs whose block borders fall elsewhere.
 */
#include "pdfread/streams/DctStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include "pdfread/PdfString.h"
#include "pdfread/streams/DecoderTestSource.h"

namespace pdffilter {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture with smooth areas, edges and noise, components interleaved.
Bytes picture(int width, int height, int channels, unsigned seed) {
  // The generator's sequence is fixed by the C++ standard, so one seed gives the same picture on
  // every run and platform, and a failing case can be repeated.
  std::mt19937 random(seed);
  Bytes pixels(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // A slope that differs per channel and wraps at 256: the slope gives smooth areas and the
        // wrap sharp edges. The next line inverts about a third of the 9 x 7 tiles, shifted per
        // channel so that the components do not change together.
        int v = (x * (3 + c) + y * (5 - c)) % 256;
        if ((x / 9 + y / 7 + c) % 3 == 0) v = 255 - v;
        // The noise runs from -10 to 10, so v can reach -10 or 265 and must be clamped before it
        // is narrowed to a byte. Otherwise 265 would turn into 9.
        v += static_cast<int>(random() % 21) - 10;
        pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] = static_cast<std::uint8_t>(v < 0     ? 0
                                                                                                     : v > 255 ? 255
                                                                                                               : v);
      }
    }
  }
  return pixels;
}

// The test tables fill this by position, so a new field belongs at the end, or every row has to
// change with it.
struct Encoding {
  int width;
  int height;
  int channels;  // 1 grey, 3 RGB, 4 CMYK
  J_COLOR_SPACE stored;
  int quality;
  // With 2 x 2 here and 1 x 1 for the others, the first component has four blocks per MCU and the
  // others one each, so an MCU covers 16 x 16 pixels.
  int h0, v0;  // sampling of the first component; the others are 1 x 1
  // Counted in MCUs; 0 writes no restart markers.
  int restartInterval;
  // Takes effect in encode() for YCbCr alone. For the other colour spaces libjpeg's own choice of
  // marker stands.
  bool adobe;
  bool optimize;
  bool progressive;
  bool allSampledAlike;  // every component at h0 x v0
};

// Runs libjpeg's compressor over interleaved pixels, which must hold width * height * channels
// bytes. The standard error handler ends the process on a fatal error, so an impossible Encoding
// stops the whole test run instead of failing one test.
Bytes encode(const Encoding& e, const Bytes& pixels) {
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 libjpeg allocates the memory itself and replaces it as the
  // output grows. The pointer and size are final only after jpeg_finish_compress, and the memory
  // is the caller's to free.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(e.width);
  c.image_height = static_cast<JDIMENSION>(e.height);
  c.input_components = e.channels;
  c.in_color_space = e.channels == 1 ? JCS_GRAYSCALE : e.channels == 3 ? JCS_RGB : JCS_CMYK;
  // The order matters. The defaults depend on the input colour space set above, and
  // jpeg_set_colorspace then fills in the components with sampling factors of its own. The loop
  // below has to come after both, or its factors would be overwritten.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, e.stored);
  jpeg_set_quality(&c, e.quality, TRUE);
  for (int i = 0; i < c.num_components; ++i) {
    const bool first = i == 0 || e.allSampledAlike;
    c.comp_info[i].h_samp_factor = first ? e.h0 : 1;
    c.comp_info[i].v_samp_factor = first ? e.v0 : 1;
  }
  c.restart_interval = static_cast<unsigned>(e.restartInterval);
  c.optimize_coding = e.optimize ? TRUE : FALSE;
  if (e.stored == JCS_YCbCr) {
    // Exactly one of the two segments is written, so the decoder has to recognise YCbCr once from
    // the Adobe transform and once without it.
    c.write_Adobe_marker = e.adobe ? TRUE : FALSE;
    c.write_JFIF_header = e.adobe ? FALSE : TRUE;
  }
  // The scan script is built from the number of components and the stored colour space, so it must
  // come after both are set.
  if (e.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  const std::size_t stride = static_cast<std::size_t>(e.width) * e.channels;
  // jpeg_write_scanlines advances next_scanline, which serves as loop counter and row index at
  // once.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// libjpeg's own decoding with the accurate integer transform and plain
// replication of subsampled components, in the colour space given.
Bytes referenceDecode(const Bytes& jpeg, J_COLOR_SPACE out) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr error{};
  d.err = jpeg_std_error(&error);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  // jpeg_read_header sets defaults for these fields and jpeg_start_decompress acts on them, so
  // they must be set between the two calls. With fancy upsampling left on, libjpeg would smooth
  // the subsampled components and differ from plain replication by much more than the bounds
  // below.
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  d.out_color_space = out;
  jpeg_start_decompress(&d);
  // The output dimensions are read only now because jpeg_start_decompress settles them for the
  // chosen colour space.
  const std::size_t stride = static_cast<std::size_t>(d.output_width) * d.output_components;
  Bytes pixels(stride * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = pixels.data() + d.output_scanline * stride;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pixels;
}

Bytes decode(const Bytes& jpeg, StreamStatus* status = nullptr) {
  DctStream stream(new test::DecoderTestSource(jpeg));
  Bytes out = test::readAll(stream);
  // The status is taken after the stream has been read to its end, so it tells how the decoding
  // finished. Callers that only want the bytes leave the pointer null.
  if (status != nullptr) *status = stream.status();
  return out;
}

// Compares only the length both have in common and gives 0 if either is empty. A caller must check
// the sizes as well, or a stream that stopped early would look like a perfect match.
int largestDifference(const Bytes& a, const Bytes& b) {
  int most = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

// The transform here is not libjpeg's: over the cases below no sample as
// coded differs from libjpeg's accurate integer transform by more than 1,
// and none after the conversion of YCbCr or YCCK by more than 3.
constexpr int kCodedBound = 1;
constexpr int kConvertedBound = 3;

TEST(DctStreamTest, AgreesWithLibjpegOnBaselineFiles) {
  // Many sizes are no multiple of the MCU, so the padding at the right and bottom has to be cut
  // off. A picture of 33 x 31 at 2 x 2 sampling is coded as 3 x 2 MCUs, or 48 x 32 pixels, of
  // which 33 x 31 must come out.
  const Encoding cases[] = {
      // width, height, channels, stored, quality, h0, v0, restart, adobe, optimize, progressive, alike
      {17, 13, 1, JCS_GRAYSCALE, 75, 1, 1, 0, false, false, false, false},
      {64, 48, 1, JCS_GRAYSCALE, 25, 1, 1, 3, false, true, false, false},
      {1, 1, 1, JCS_GRAYSCALE, 100, 1, 1, 0, false, false, false, false},
      {40, 24, 1, JCS_GRAYSCALE, 90, 2, 2, 0, false, false, false, false},  // a lone component at 2 x 2
      {17, 13, 3, JCS_YCbCr, 75, 1, 1, 0, false, false, false, false},      // 4:4:4
      {33, 31, 3, JCS_YCbCr, 50, 2, 1, 0, false, true, false, false},       // 4:2:2
      {33, 31, 3, JCS_YCbCr, 95, 2, 2, 0, false, false, false, false},      // 4:2:0
      {45, 29, 3, JCS_YCbCr, 85, 1, 2, 5, false, false, false, false},      // 4:4:0
      {70, 20, 3, JCS_YCbCr, 60, 4, 1, 0, false, false, false, false},      // 4:1:1
      {48, 40, 3, JCS_YCbCr, 80, 2, 2, 1, false, true, false, false},       // restart every MCU
      {48, 40, 3, JCS_YCbCr, 80, 2, 2, 7, true, false, false, false},       // Adobe segment, transform 1
      {37, 21, 3, JCS_YCbCr, 70, 2, 1, 0, false, false, false, true},       // every component 2 x 1
      {37, 21, 3, JCS_RGB, 90, 1, 1, 0, true, false, false, false},         // Adobe transform 0
      {29, 19, 4, JCS_CMYK, 75, 1, 1, 0, true, false, false, false},        // Adobe transform 0
      {29, 19, 4, JCS_YCCK, 75, 2, 2, 4, true, false, false, false},        // Adobe transform 2
      {200, 120, 3, JCS_YCbCr, 100, 2, 2, 0, false, true, false, false},
  };
  for (const Encoding& e : cases) {
    SCOPED_TRACE(testing::Message() << e.width << "x" << e.height << " channels " << e.channels << " stored "
                                    << e.stored << " quality " << e.quality << " sampling " << e.h0 << "x" << e.v0
                                    << " restart " << e.restartInterval);
    const Bytes jpeg = encode(e, picture(e.width, e.height, e.channels, e.width * 31 + e.quality));
    // YCbCr is compared as RGB and YCCK as CMYK, so the reference includes the colour conversion
    // that the stream performs too.
    const J_COLOR_SPACE out = e.channels == 1 ? JCS_GRAYSCALE : e.channels == 3 ? JCS_RGB : JCS_CMYK;
    const Bytes expected = referenceDecode(jpeg, out);
    const Bytes decoded = decode(jpeg);
    ASSERT_EQ(decoded.size(), expected.size());
    // Conversion mixes several samples into one, so their separate errors of up to 1 can add up.
    // Data stored as grey, RGB or CMYK skips that step and keeps the tighter bound.
    const bool converted = e.stored == JCS_YCbCr || e.stored == JCS_YCCK;
    EXPECT_LE(largestDifference(decoded, expected), converted ? kConvertedBound : kCodedBound);
  }
}

// Gives the index of the marker's 0xFF byte, or the size of the data if there is none. skip passes
// over that many matches first and counts down only on a match, so skip 1 finds the second. Within
// coded data a 0xFF sample byte is followed by a stuffed 0, so restart markers cannot be confused
// with it.
std::size_t findMarker(const Bytes& jpeg, std::uint8_t marker, int skip = 0) {
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker && skip-- == 0) return i;
  }
  return jpeg.size();
}

TEST(DctStreamTest, AnAdobeTransformOfZeroLeavesYCbCrUnconverted) {
  const Encoding e{24, 16, 3, JCS_YCbCr, 80, 2, 1, 0, true, false, false, false};
  Bytes jpeg = encode(e, picture(24, 16, 3, 4));
  const Bytes converted = referenceDecode(jpeg, JCS_RGB);
  const std::size_t adobe = findMarker(jpeg, 0xEE);
  ASSERT_LT(adobe, jpeg.size());
  // The transform is the last byte of the Adobe segment: 2 bytes of marker, 2 of length, 5 of name
  // and 6 of version and flags come before it, which makes index 15. The value 1 stands for YCbCr.
  ASSERT_EQ(jpeg[adobe + 15], 1);
  jpeg[adobe + 15] = 0;
  // libjpeg now takes the components for RGB and hands them out unchanged.
  const Bytes decoded = decode(jpeg);
  EXPECT_LE(largestDifference(decoded, referenceDecode(jpeg, JCS_RGB)), kCodedBound);
  // Shows that changing the one byte really matters for this picture. It also guards the check
  // before it, since an empty result would give a difference of 0 and fail here.
  EXPECT_GT(largestDifference(decoded, converted), 20);
}

// Only the coding process differs from the baseline cases above, so the stream must give up at the
// frame header instead of handing out samples decoded the wrong way.
TEST(DctStreamTest, ProgressiveDataGivesAnEmptyStream) {
  const Encoding e{32, 32, 3, JCS_YCbCr, 75, 2, 2, 0, false, false, true, false};
  EXPECT_TRUE(decode(encode(e, picture(32, 32, 3, 1))).empty());
}

TEST(DctStreamTest, AWrongRestartMarkerEndsTheStreamAtItsMcuRow) {
  // 40 columns of 16-pixel MCUs: three MCUs per row, a marker every two.
  const Encoding e{40, 48, 3, JCS_YCbCr, 75, 2, 2, 2, false, false, false, false};
  Bytes jpeg = encode(e, picture(40, 48, 3, 8));
  const Bytes whole = decode(jpeg);
  ASSERT_EQ(whole.size(), 40u * 48 * 3);
  // RST1 comes before MCU 4, the second of the second row.
  const std::size_t rst1 = findMarker(jpeg, 0xD1);
  ASSERT_LT(rst1, jpeg.size());
  jpeg[rst1 + 1] = 0xD5;
  const Bytes cut = decode(jpeg);
  // One MCU row is 40 * 16 * 3 = 1920 bytes. MCU 3 lies before the wrong marker and could be
  // decoded, yet the second row is dropped as a whole, because rows are handed out only when
  // complete.
  ASSERT_EQ(cut.size(), 40u * 16 * 3);
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
}

TEST(DctStreamTest, TruncatedDataEndsAfterTheLastCompleteMcuRow) {
  const Encoding e{24, 40, 3, JCS_YCbCr, 60, 2, 2, 0, false, true, false, false};
  const Bytes jpeg = encode(e, picture(24, 40, 3, 12));
  const Bytes whole = decode(jpeg);
  ASSERT_EQ(whole.size(), 24u * 40 * 3);
  // A full MCU row gives 1152 bytes. The picture is 40 lines high, so its third row holds just 8
  // of them and the whole comes to 2880 bytes, two and a half rows. That is why the full size is
  // allowed beside the multiples.
  const std::size_t mcuRow = 24 * 16 * 3;
  const std::size_t scan = findMarker(jpeg, 0xDA);
  for (std::size_t n = 0; n < jpeg.size(); ++n) {
    const Bytes out = decode(Bytes(jpeg.begin(), jpeg.begin() + n));
    ASSERT_TRUE(out.size() % mcuRow == 0 || out.size() == whole.size()) << "prefix " << n;
    ASSERT_TRUE(std::equal(out.begin(), out.end(), whole.begin())) << "prefix " << n;
    // Before the scan's data begins, the header is incomplete.
    if (n < scan + 14) {
      ASSERT_TRUE(out.empty()) << "prefix " << n;
    }
  }
}

TEST(DctStreamTest, CorruptedDataEndsWithoutHarm) {
  std::mt19937 random(3);
  const Encoding shapes[] = {
      {24, 24, 3, JCS_YCbCr, 75, 2, 2, 2, false, false, false, false},
      {16, 16, 1, JCS_GRAYSCALE, 75, 1, 1, 0, false, true, false, false},
      {16, 16, 4, JCS_YCCK, 75, 2, 1, 0, true, false, false, false},
  };
  for (const Encoding& e : shapes) {
    const Bytes jpeg = encode(e, picture(e.width, e.height, e.channels, 6));
    for (int round = 0; round < 1500; ++round) {
      Bytes broken = jpeg;
      for (int flips = 1 + random() % 3; flips > 0; --flips) {
        // The value for the exclusive or runs from 1 to 255 and is never 0, so each step really
        // changes the byte it picks.
        broken[random() % broken.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
      }
      // A flipped frame header may announce another size, but never more
      // than its 16-bit fields allow.
      EXPECT_LE(decode(broken).size(), 65535u * 65535u * 4u);
    }
  }
}

// A hand-made 8 x 8 grey JPEG: quantisation all 1, a DC code "0" for size
// 0, AC codes "00" end of block, "01" 16 zeros, "10" run 15 size 1.
struct HandMade {
  // The segment length leaves out the marker but counts itself: 2 + 1 + 64 = 67. With every value
  // 1, dequantisation leaves the coefficients as they are coded.
  Bytes dqt = [] {
    Bytes b = {0xFF, 0xDB, 0, 67, 0};
    b.insert(b.end(), 64, 1);
    return b;
  }();
  // The cases below change single bytes here: index 4 is the sample precision, 5 and 6 the height,
  // 7 and 8 the width, 9 the number of components, 11 the sampling factors and 12 the quantisation
  // table.
  Bytes sof = {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0};
  // After the table's class and index come 16 counts, one per code length, and then the symbols.
  // Here one code of length 1 stands for symbol 0, and the length is 2 + 1 + 16 + 1 = 20.
  Bytes dhtDc = {0xFF, 0xC4, 0, 20, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The second count is 3, so the codes 00, 01 and 10 stand for the three symbols at the end, in
  // that order.
  Bytes dhtAc = {0xFF, 0xC4, 0, 22, 0x10, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF0, 0xF1};
  // Empty in the valid file. A case puts a whole segment here, and build() places it after the
  // tables and before the scan header.
  Bytes extra;
  // Index 4 is the number of components, 5 the component's identifier and 6 its tables, DC in the
  // high four bits and AC in the low four.
  Bytes sos = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0};
  // DC size 0, end of block, padding ones.
  Bytes data = {0x1F};

  // Puts the parts together in file order between the start and end markers. Lengths are not
  // recomputed, so a case that changes a segment's size must also set its length bytes, unless the
  // wrong length is the point.
  Bytes build() const {
    Bytes b = {0xFF, 0xD8};
    for (const Bytes* part : {&dqt, &sof, &dhtDc, &dhtAc, &extra, &sos, &data})
      b.insert(b.end(), part->begin(), part->end());
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
  }
};

// Each as corrupt data, but for the frames of the coding processes that are
// not decoded.
TEST(DctStreamTest, HeadersBeyondTheDataModelGiveAnEmptyStream) {
  const HandMade base;
  ASSERT_EQ(base.dhtDc.size(), 22u);
  ASSERT_EQ(base.dhtAc.size(), 24u);
  StreamStatus status = StreamStatus::Ok;
  // All coefficients are 0, and the level shift turns that into 64 samples of 128. The unchanged
  // file has to decode, or the cases below would prove nothing about the single change each one
  // makes.
  EXPECT_EQ(decode(base.build(), &status), Bytes(64, 128));
  EXPECT_EQ(status, StreamStatus::EndOfData);
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; each receives the
    // copy it is to spoil.
    void (*change)(HandMade&);
    StreamStatus status = StreamStatus::CorruptData;
  } cases[] = {
      {"five components", [](HandMade& j) { j.sof[9] = 5; }},
      {"no components", [](HandMade& j) { j.sof[9] = 0; }},
      {"sampling factor 5", [](HandMade& j) { j.sof[11] = 0x51; }},
      {"sampling factor 0", [](HandMade& j) { j.sof[11] = 0x10; }},
      {"quantisation table 4 in the frame", [](HandMade& j) { j.sof[12] = 4; }},
      {"sample precision 12", [](HandMade& j) { j.sof[4] = 12; }},
      {"width 0", [](HandMade& j) { j.sof[7] = j.sof[8] = 0; }},
      {"progressive frame", [](HandMade& j) { j.sof[1] = 0xC2; }, StreamStatus::UnsupportedFilter},
      {"arithmetic-coded frame", [](HandMade& j) { j.sof[1] = 0xC9; }, StreamStatus::UnsupportedFilter},
      {"DC table 4 in the scan", [](HandMade& j) { j.sos[6] = 0x40; }},
      {"AC table 4 in the scan", [](HandMade& j) { j.sos[6] = 0x04; }},
      {"scan of an unknown component", [](HandMade& j) { j.sos[5] = 7; }},
      {"scan length wrong", [](HandMade& j) { j.sos[3] = 9; }},
      {"Huffman table index 4", [](HandMade& j) { j.dhtAc[4] = 0x14; }},
      {"Huffman table of 256 symbols",
       [](HandMade& j) {
         // The length bytes 0x01 0x13 give 275 = 2 + 1 + 16 + 256. Counts start at index 5 for
         // length 1, so index 12 is length 8 and index 20 is length 16.
         j.dhtAc = {0xFF, 0xC4, 0x01, 0x13, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
         j.dhtAc[12] = 255;  // 255 codes of length 8 and one of length 16
         j.dhtAc[20] = 1;
         for (int s = 0; s < 256; ++s) j.dhtAc.push_back(static_cast<std::uint8_t>(s));
       }},
      {"quantisation table 4", [](HandMade& j) { j.dqt[4] = 4; }},
      {"16-bit quantisation values", [](HandMade& j) { j.dqt[4] = 0x10; }},
      {"restart segment of length 5", [](HandMade& j) { j.extra = {0xFF, 0xDD, 0, 5, 0, 1, 0}; }},
      {"application segment 14 that is not Adobe's",
       [](HandMade& j) { j.extra = {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'x', 0, 100, 0, 0, 0, 0, 1}; }},
      {"Adobe segment of another length",
       [](HandMade& j) { j.extra = {0xFF, 0xEE, 0, 15, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1, 0}; }},
      {"a marker that ends the header", [](HandMade& j) { j.extra = {0xFF, 0xDC, 0, 4, 0, 8}; }},
      {"no frame before the scan", [](HandMade& j) { j.sof.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that the changes do not add up.
    HandMade jpeg;
    c.change(jpeg);
    EXPECT_TRUE(decode(jpeg.build(), &status).empty());
    EXPECT_EQ(status, c.status);
  }
}

// A block has positions 0 to 63, with the DC value at 0. Each run of 16 zeros moves on by 16 from
// position 1, so three of them lead to 49, and a run of 15 more would put its value at 64. A
// fourth run of 16 leads to 65. Both must be refused before anything is written outside the block.
TEST(DctStreamTest, AcRunsPastTheLastCoefficientEndTheStream) {
  // Bits: DC "0", AC "01" x2 then "10" with value bit 1 (position 48), end
  // "00": a valid block.
  HandMade valid;
  valid.data = {0x2D, 0x3F};  // 0 01 01 10 1 00 + ones
  EXPECT_EQ(decode(valid.build()).size(), 64u);
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"three 16-zero runs then run 15", {0x2B, 0x7F}},  // 0 01 01 01 10 1 + ones
      {"a fourth 16-zero run", {0x2A, 0x80}},            // 0 01 01 01 01 + zeros
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandMade jpeg;
    jpeg.data = c.data;
    EXPECT_TRUE(decode(jpeg.build()).empty());
  }
}

// Reads the stream to its end through readBlock, size bytes at a time; a
// short block must be the last.
Bytes readInBlocks(PdfStream& stream, std::int32_t size) {
  stream.restart();
  Bytes out;
  Bytes block(static_cast<std::size_t>(size));
  for (;;) {
    const std::int32_t got = stream.readBlock(block.data(), size);
    EXPECT_GE(got, 0);
    // The check above reports a negative count but lets the function go on, and a negative count
    // would make the end of the range lie before its start.
    out.insert(out.end(), block.begin(), block.begin() + std::max(got, 0));
    // If the data's length is a multiple of size, the last full block does not end the loop; the
    // next call does, by returning 0.
    if (got < size) break;
  }
  // The end has to hold: asking again, by block or by byte, must not bring the data back or read
  // further.
  EXPECT_EQ(stream.readBlock(block.data(), size), 0);
  EXPECT_EQ(stream.readByte(), -1);
  return out;
}

TEST(DctStreamTest, BlocksHandOutTheBytesThatSingleReadsDo) {
  const Encoding shapes[] = {
      {37, 21, 1, JCS_GRAYSCALE, 75, 1, 1, 0, false, false, false, false},
      {33, 31, 3, JCS_YCbCr, 80, 2, 2, 0, false, false, false, false},
      {29, 19, 4, JCS_YCCK, 75, 2, 1, 0, true, false, false, false},
  };
  for (const Encoding& e : shapes) {
    SCOPED_TRACE(testing::Message() << "channels " << e.channels);
    const Bytes jpeg = encode(e, picture(e.width, e.height, e.channels, 9));
    const Bytes whole = decode(jpeg);
    ASSERT_EQ(whole.size(), static_cast<std::size_t>(e.width) * e.height * e.channels);
    const std::int32_t row = e.width * e.channels;
    // The sizes lie around the row length, where a block ends just before, on or just after the
    // border between two rows. The last one asks for more than there is, so the first block is
    // already the short one.
    for (std::int32_t size : {1, 7, row - 1, row, row + 1, 3 * row + 5, static_cast<std::int32_t>(whole.size()) + 1}) {
      SCOPED_TRACE(size);
      DctStream stream(new test::DecoderTestSource(jpeg));
      EXPECT_EQ(readInBlocks(stream, size), whole);
    }
    // Single reads, looks ahead and blocks of every size taken in turn.
    DctStream stream(new test::DecoderTestSource(jpeg));
    stream.restart();
    Bytes mixed;
    Bytes block(static_cast<std::size_t>(2 * row + 3));
    for (std::int32_t turn = 0;; ++turn) {
      // The look ahead must not consume anything: whichever kind of read follows has to begin with
      // this same byte.
      const int peeked = stream.peekByte();
      if (turn % 3 == 0) {
        const int c = stream.readByte();
        ASSERT_EQ(c, peeked);
        if (c < 0) break;
        mixed.push_back(static_cast<std::uint8_t>(c));
      } else {
        // The request grows by one per turn and starts again at 1 after 2 * row + 3, so blocks
        // begin and end at many places within a row.
        const std::int32_t want = 1 + turn % static_cast<std::int32_t>(block.size());
        const std::int32_t got = stream.readBlock(block.data(), want);
        // With nothing read, block[0] still holds a byte from an earlier turn and says nothing
        // about the stream.
        if (got > 0) {
          ASSERT_EQ(block[0], peeked);
        }
        mixed.insert(mixed.end(), block.begin(), block.begin() + got);
        if (got < want) break;
      }
    }
    EXPECT_EQ(mixed, whole);

    // Runs read in place, consumed part by part.
    stream.restart();
    Bytes inPlace;
    for (std::int32_t turn = 1;; ++turn) {
      std::int32_t size = 0;
      // Gives a pointer to decoded bytes the stream already holds and their number, or null at the
      // end. The position moves only with consumeRun, so the bytes are copied out first.
      const std::uint8_t* run = stream.heldRun(&size);
      if (run == nullptr) break;
      ASSERT_GT(size, 0);
      // Every fifth turn takes the whole run and the others at most turn bytes, so runs are left
      // both half used and used up. The minimum keeps it from consuming more than is held.
      const std::int32_t take = std::min(size, turn % 5 == 0 ? size : turn);
      inPlace.insert(inPlace.end(), run, run + take);
      stream.consumeRun(take);
    }
    EXPECT_EQ(inPlace, whole);
    EXPECT_EQ(stream.readByte(), -1);
  }
}

TEST(DctStreamTest, BlocksOfTruncatedDataEndAfterTheLastCompleteMcuRow) {
  const Encoding e{24, 40, 3, JCS_YCbCr, 60, 2, 2, 0, false, true, false, false};
  const Bytes jpeg = encode(e, picture(24, 40, 3, 12));
  const Bytes whole = decode(jpeg);
  const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 3 / 4));
  const Bytes expected = decode(cut);
  // Makes sure that the cut really costs at least one MCU row; otherwise the comparison below
  // would only cover complete data.
  ASSERT_LT(expected.size(), whole.size());
  DctStream stream(new test::DecoderTestSource(cut));
  // Blocks of 1000 bytes do not line up with the MCU rows of 1152 bytes, so the second block
  // already crosses from one row into the next.
  EXPECT_EQ(readInBlocks(stream, 1000), expected);
}

TEST(DctStreamTest, CodedDataDecodesAlikeWhereverItsBlocksOfInputEnd) {
  // The decoder takes its input in blocks of 4096 bytes.  A comment segment
  // after the start of image moves every byte of the coded data in turn,
  // stuffed bytes and restart markers among them, to the end of a block.
  const Encoding e{48, 40, 3, JCS_YCbCr, 97, 2, 2, 1, false, false, false, false};
  const Bytes jpeg = encode(e, picture(48, 40, 3, 21));
  const Bytes expected = referenceDecode(jpeg, JCS_RGB);
  const Bytes plain = decode(jpeg);
  ASSERT_EQ(plain.size(), expected.size());
  // plain serves as the reference for every shifted copy below, so it is first compared with
  // libjpeg itself.
  ASSERT_LE(largestDifference(plain, expected), kConvertedBound);
  const std::size_t scan = findMarker(jpeg, 0xDA);
  const std::size_t codedStart = scan + 14;
  const std::size_t codedLength = jpeg.size() - 2 - codedStart;
  // Keeps the comment segment at 8 bytes or more even for the last coded byte. A negative length
  // would wrap around, as these values are unsigned.
  ASSERT_LT(codedStart + codedLength + 8, 4096u);
  ASSERT_LT(findMarker(jpeg, 0xD0), jpeg.size());
  // The last step, at equal to codedLength, puts the 0xFF of the end marker at the end of the
  // block, so that this marker is split as well.
  for (std::size_t at = 0; at <= codedLength; ++at) {
    // Coded byte at ends the first block of 4096.
    const std::size_t comment = 4096 - 1 - at - codedStart;
    Bytes moved(jpeg.begin(), jpeg.begin() + 2);
    // comment counts the whole segment. Its length field leaves out the 2 marker bytes, hence
    // comment - 2, and the filler also leaves out the field itself, hence comment - 4.
    moved.insert(moved.end(), {0xFF, 0xFE, static_cast<std::uint8_t>((comment - 2) >> 8),
                               static_cast<std::uint8_t>((comment - 2) & 0xFF)});
    moved.insert(moved.end(), comment - 4, 'c');
    moved.insert(moved.end(), jpeg.begin() + 2, jpeg.end());
    ASSERT_EQ(moved[4095], jpeg[codedStart + at]);
    ASSERT_EQ(decode(moved), plain) << "coded byte " << at << " ends the block";
  }
}

TEST(DctStreamTest, RestartReadsTheHeaderAgain) {
  const Encoding e{30, 20, 3, JCS_YCbCr, 75, 2, 2, 0, false, false, false, false};
  DctStream stream(new test::DecoderTestSource(encode(e, picture(30, 20, 3, 2))));
  const Bytes first = test::readAll(stream);
  ASSERT_EQ(first.size(), 30u * 20 * 3);
  // The second pass has to parse the tables and the frame anew and start again with no DC values
  // or bits left over from the first.
  EXPECT_EQ(test::readAll(stream), first);
  // Restarted in the middle of use rather than by reading everything, the stream must begin at the
  // first byte, and looking ahead must leave that byte in place for the next read.
  stream.restart();
  EXPECT_EQ(stream.peekByte(), first[0]);
  EXPECT_EQ(stream.readByte(), first[0]);
  EXPECT_EQ(stream.readByte(), first[1]);
}

TEST(DctStreamTest, DescribesItselfInTheChainText) {
  // The source is empty, so both the kind and the text must be available without decoding a
  // header.
  DctStream stream(new test::DecoderTestSource({}));
  EXPECT_EQ(stream.kind(), StreamKind::Dct);
  PdfString* text = stream.filterChainText("  ");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->data(), "  << >> /DCTDecode filter\n");
  // The text is a new string that belongs to the caller.
  delete text;
}

}  // namespace
}  // namespace pdffilter
