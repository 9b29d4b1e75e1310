// The filter factory builds the Flate and DCT decoders with the stream's
// decode parameters, and chains of them decode end to end.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "pdfread/ParsedObject.h"
#include "pdfread/streams/DctStream.h"
#include "pdfread/streams/DecoderTestSource.h"
#include "pdfread/streams/FilterFactory.h"
#include "pdfread/streams/FlateStream.h"

namespace pdffilter {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes compress(const Bytes& data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 9), Z_OK);
  out.resize(size);
  return out;
}

Bytes decodeChain(const char* dictionaryText, const Bytes& data) {
  const PdfObject dictionary = test::parseFirst(dictionaryText);
  EXPECT_TRUE(dictionary.isDict()) << dictionaryText;
  std::unique_ptr<PdfStream> top(makeFilterChain(new test::DecoderTestSource(data), dictionary));
  if (top == nullptr) return {};
  return test::readAll(*top);
}

// A 16 x 8 grey JPEG of a gradient.
Bytes smallJpeg() {
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = 16;
  c.image_height = 8;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::uint8_t row[16];
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < 16; ++x) row[x] = static_cast<std::uint8_t>(x * 16 + c.next_scanline);
    JSAMPROW rows[] = {row};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

TEST(FlateDctChainTest, FlateGetsThePredictorOfItsDecodeParameters) {
  // Three columns of 8-bit grey, PNG Up on every row.
  const Bytes predicted = {2, 1, 2, 3, 2, 1, 1, 1, 2, 0, 0, 250};
  const Bytes rows = {1, 2, 3, 2, 3, 4, 2, 3, 254};
  EXPECT_EQ(decodeChain("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 3 >> >>", compress(predicted)),
            rows);
  EXPECT_EQ(decodeChain("<< /Filter [/Fl] /DecodeParms [<< /Predictor 12 /Columns 3 >>] >>", compress(predicted)),
            rows);
  // No parameters: the tags are data.
  EXPECT_EQ(decodeChain("<< /Filter /Fl >>", compress(predicted)), predicted);
}

TEST(FlateDctChainTest, ChainsDecodeInTheOrderListed) {
  const Bytes jpeg = smallJpeg();
  DctStream direct(new test::DecoderTestSource(jpeg));
  const Bytes pixels = test::readAll(direct);
  ASSERT_EQ(pixels.size(), 16u * 8);
  EXPECT_EQ(decodeChain("<< /Filter /DCTDecode >>", jpeg), pixels);
  EXPECT_EQ(decodeChain("<< /Filter /DCT >>", jpeg), pixels);
  // The JPEG itself Flate-compressed; the DCT decoder gets no parameters
  // from a one-element DecodeParms array.
  EXPECT_EQ(decodeChain("<< /Filter [/FlateDecode /DCTDecode] /DecodeParms [null] >>", compress(jpeg)), pixels);
  // Listed the other way round, the DCT decoder meets zlib data.
  EXPECT_TRUE(decodeChain("<< /Filter [/DCTDecode /FlateDecode] >>", compress(jpeg)).empty());
}

}  // namespace
}  // namespace pdffilter
