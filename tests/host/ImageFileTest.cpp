/*
 * Checks the reading and writing of PNG, JPEG and PNM image files against bitmaps made in memory,
 * bytes put together by hand and, where ImageMagick is installed, that program's own decoding. The
 * usual path is to fill or build a picture, send it through writeImageFile or a fixture writer,
 * read it back with readImageFile and compare colours through pixelColor, so that bitmaps of
 * different depths can be compared. The refusal tests take the opposite way: damaged or oversized
 * input must return false with an error text. Files go into a scratch folder that each test makes
 * for itself.
 */
#include "host/kit/ImageFile.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/ImageFixtures.h"
#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/PixelRows.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter::host {
namespace {

// Ties a HostBitmap to a scope, so that a failed ASSERT, which returns from the test at once,
// still releases the pixels. Keep it uncopied: a copy would hold the same pointers and release
// them a second time.
class Bitmap {
 public:
  // The braces zero every field. The destructor therefore has a defined bitmap to release even if
  // no read or create ran, and a null pixels after a refused read means something.
  Bitmap() : bitmap{} {}
  ~Bitmap() { hostBitmapRelease(&bitmap); }
  HostBitmap bitmap;
};

// Gives a bitmap a pattern that can be worked out again: byte i of row y is y * 37 + i * 11 cut to
// 8 bits, so byte 2 of row 1 is 59. Neighbouring bytes and rows differ, which makes a shifted
// column or a repeated row show up as a wrong colour. The fields must already be set by
// hostBitmapCreate.
void fill(HostBitmap& b) {
  for (int y = 0; y < b.height; ++y) {
    // Runs over the whole stride, so any padding at the end of a row holds pattern too, and a
    // writer that took padding for pixels would not find zeros there.
    for (int i = 0; i < b.bytesPerLine; ++i) {
      b.pixels[y * b.bytesPerLine + i] = static_cast<std::uint8_t>(y * 37 + i * 11);
    }
  }
  // Depths above 8 bits have no palette: count is 0 and the loop below does nothing. At 8 bits
  // count is 256 and the colorCount set at the end is 96; at 4 bits they are 16 and 6, at 2 bits 4
  // and 1, while at 1 bit both are 2.
  int count = b.bitsPerPixel <= 8 ? 1 << b.bitsPerPixel : 0;
  for (int i = 0; i < count; ++i) {
    b.colors[4 * i] = static_cast<std::uint8_t>(i * 3);
    // 255 - i differs for every index up to 255, so no two palette entries are alike and a wrong
    // index gives a wrong colour. Entries are four bytes apart; the fourth byte is left as it was.
    b.colors[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
    b.colors[4 * i + 2] = static_cast<std::uint8_t>(i * 7);
  }
  // Palettes name fewer colours than the depth holds, as the display
  // device's 96-entry table does at 8 bits; the rows use every index.
  b.colorCount = count > 2 ? count * 3 / 8 : count;
}

// The swap every RGB row of the kit's readers and writers goes through, at
// every width up to a few of its steps and from every offset in a row: a
// round trip would not see the same wrong swap made both ways.
TEST(ImageFile, RedAndBlueSwapEveryPixelAndNothingPastTheRow) {
  // 64 pixels cover the furthest read, which starts at pixel 2 and takes 40.
  std::vector<std::uint8_t> in(3 * 64);
  // The first and third byte of a pixel are 58 apart modulo 256, so a pixel left unswapped cannot
  // pass for a swapped one.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 29 + 5);
  for (std::size_t start = 0; start < 3; ++start) {
    // Zero is among the widths: nothing may be written then, and all 16 bytes of the output must
    // keep their mark.
    for (std::size_t pixels = 0; pixels <= 40; ++pixels) {
      // The 16 bytes past the row are a guard. A swap that works in wide steps and lets the last
      // one run over the end changes some of them from 0xA5, which the last loop finds.
      std::vector<std::uint8_t> out(3 * pixels + 16, 0xA5);
      swapRedAndBlue(in.data() + 3 * start, out.data(), pixels);
      for (std::size_t x = 0; x < pixels; ++x) {
        const std::uint8_t* source = in.data() + 3 * (start + x);
        ASSERT_EQ(out[3 * x], source[2]) << pixels << " pixels from " << start << ", pixel " << x;
        ASSERT_EQ(out[3 * x + 1], source[1]) << pixels << " pixels from " << start << ", pixel " << x;
        ASSERT_EQ(out[3 * x + 2], source[0]) << pixels << " pixels from " << start << ", pixel " << x;
      }
      for (std::size_t i = 3 * pixels; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << pixels << " pixels, byte " << i;
    }
  }
}

TEST(ImageFile, PixelsSurviveARoundTripAtEveryDepth) {
  test::ScratchFolder folder;
  // 70 rows: more than one block of rows in the writers.
  constexpr int kHeight = 70;
  // At a width of 37 the rows of the shallow depths end inside a byte: at 1 bit, four full bytes
  // and 5 bits of a fifth.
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
        // No row order is named here, whatever order the source has, so the rows may lie
        // differently in the two bitmaps. That is one reason to compare through pixelColor and not
        // byte by byte.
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
  // The text form of PBM, with a comment line between the magic and the size, which the reader has
  // to skip.
  std::fputs("P1\n# comment\n3 2\n1 0 1\n0 1 0\n", f);
  std::fclose(f);
  Bitmap b;
  std::string error;
  ASSERT_TRUE(readImageFile(path, &b.bitmap, &error)) << error;
  EXPECT_EQ(b.bitmap.bitsPerPixel, 1);
  // The bits are packed from the high end: 1 0 1 becomes 1010 0000, or 0xA0, and the second row 0
  // 1 0 becomes 0x40 one stride further on. The file's top row is thus the first in memory when no
  // order is asked for.
  EXPECT_EQ(b.bitmap.pixels[0], 0xA0);
  EXPECT_EQ(b.bitmap.pixels[b.bitmap.bytesPerLine], 0x40);
  unsigned char rgb[3];
  pixelColor(b.bitmap, 0, 0, rgb);
  EXPECT_EQ(rgb[0], 0);
  pixelColor(b.bitmap, 1, 0, rgb);
  EXPECT_EQ(rgb[0], 255);
}

// In PBM a 1 bit is black, while a bitmap's palette may put black at either index. The writer has
// to invert the bits for one of the two palettes, and a comparison of colours tells whether it did
// so for the right one.
TEST(ImageFile, BlackAndWhiteGoesToPbmWhicheverIndexIsBlack) {
  test::ScratchFolder folder;
  for (bool whiteFirst : {true, false}) {
    Bitmap source;
    ASSERT_TRUE(hostBitmapCreate(&source.bitmap, 13, 3, 1, 1));
    fill(source.bitmap);
    std::uint8_t first = whiteFirst ? 255 : 0;
    std::uint8_t second = static_cast<std::uint8_t>(255 - first);
    // Replaces the coloured palette that fill left: bytes 0 to 2 are entry 0 and bytes 4 to 6 are
    // entry 1.
    for (int k = 0; k < 3; ++k) {
      source.bitmap.colors[k] = first;
      source.bitmap.colors[4 + k] = second;
    }
    std::string path = folder.file("bw.pbm");
    std::string error;
    ASSERT_TRUE(writeImageFile(path, source.bitmap, &error)) << error;
    FILE* f = std::fopen(path.c_str(), "rb");
    // Three zeroed bytes for a two-byte read, so that the string comparison finds its end.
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
  // In turn: a P6 that needs 300 bytes of pixels and has 3, a negative width, a PNM kind outside
  // P1 to P6, a PNG signature with junk behind it, and an empty file. The file names carry no
  // extension, so only the content can tell the reader what it has.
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

// Appends the four bytes of v from the highest to the lowest, the order PNG uses for its numbers:
// 13 becomes 00 00 00 0D.
void putBigEndian(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}

// Appends one PNG chunk. The length counts the data alone, but the checksum covers type and data:
// an IHDR of 13 bytes has length 13, a checksum over 17 bytes and takes 25 bytes in the file. With
// a correct checksum, a refusal has to come from what the chunk says.
void putChunk(std::string& out, const std::string& type, const std::string& data) {
  putBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  out += body;
  putBigEndian(out, static_cast<std::uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A PNG of 8-bit RGB (or another colour type) that claims a size and
// holds no pixels.
std::string pngOfSize(std::uint32_t width, std::uint32_t height, char colorType = 2) {
  std::string header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  // Depth 8, the colour type, then zeros for compression, filter and interlace. The zeros need the
  // explicit length, since a plain literal would end at the first of them.
  header += std::string("\x08") + colorType + std::string("\x00\x00\x00", 3);
  std::string file = "\x89PNG\r\n\x1a\n";
  putChunk(file, "IHDR", header);
  putChunk(file, "IDAT", "");
  putChunk(file, "IEND", "");
  return file;
}

// The file's bytes with the JPEG frame header's height and width set.
std::string withJpegSize(std::string jpeg, int width, int height) {
  // FF C0 marks a baseline frame. Two bytes of marker, two of length and one of precision come
  // before the height, hence the offsets 5 to 8; 65500 is stored as FF DC.
  const std::size_t frame = jpeg.find("\xFF\xC0");
  EXPECT_NE(frame, std::string::npos);
  jpeg[frame + 5] = static_cast<char>(height >> 8), jpeg[frame + 6] = static_cast<char>(height);
  jpeg[frame + 7] = static_cast<char>(width >> 8), jpeg[frame + 8] = static_cast<char>(width);
  return jpeg;
}

// Coverage over white rounds to the nearest level: (1,1,1) at 128 is
// 128 (127.5 up), (200,100,3) at 77 is (238,208,179) (238.9, 208.7, 179.4).
TEST(ImageFile, AlphaOverWhiteRoundsToTheNearestLevel) {
  std::string header;
  putBigEndian(header, 2);
  putBigEndian(header, 1);
  // Depth 8 and colour type 6, which is RGB with alpha, so each pixel below has four bytes.
  header += std::string("\x08\x06\x00\x00\x00", 5);
  // One filter byte of 0, then two pixels: 1 + 2 * 4 = 9 bytes. The length is given because the
  // first byte is a zero.
  const std::string row("\x00\x01\x01\x01\x80\xc8\x64\x03\x4d", 9);
  std::string compressed(compressBound(row.size()), '\0');
  uLongf size = compressed.size();
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(row.data()),
                     row.size()),
            Z_OK);
  compressed.resize(size);
  std::string file = "\x89PNG\r\n\x1a\n";
  putChunk(file, "IHDR", header);
  putChunk(file, "IDAT", compressed);
  putChunk(file, "IEND", "");
  test::ScratchFolder folder;
  const std::string path = folder.file("alpha.png");
  test::writeWholeFile(path, test::bytesOf(file));
  Bitmap b;
  std::string error;
  ASSERT_TRUE(readImageFile(path, &b.bitmap, &error)) << error;
  std::string pixels;
  for (int x = 0; x < 2; ++x) {
    unsigned char rgb[3];
    pixelColor(b.bitmap, x, 0, rgb);
    pixels.append(reinterpret_cast<const char*>(rgb), 3);
  }
  // The exact values are 127.502 for the first pixel and 238.39, 208.20 and 178.91 for the second.
  // Cutting off the fraction would give 127 and 178 where 128 and 179 are expected; the figures
  // above the test for the second pixel have the half for rounding already added.
  EXPECT_EQ(pixels, std::string("\x80\x80\x80\xee\xd0\xb3", 6));
}

TEST(ImageFile, EveryPngKindReadsAsConvertLaysItOverWhite) {
  if (!test::haveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  test::ScratchFolder folder;
  for (const test::PngKind& kind : test::pngKinds()) {
    const std::string path = folder.file(std::string(kind.name) + ".png");
    test::writePngFixture(path, kind, 37, 70);
    const std::vector<std::uint8_t> flattened = test::flattenedByConvert(path);
    // One flattened picture is the measure for both row orders: the order may change where rows
    // lie in memory, but not what the picture shows.
    for (int order : {1, 0}) {
      Bitmap b;
      std::string error;
      ASSERT_TRUE(readImageFile(path, &b.bitmap, &error, order)) << kind.name << ": " << error;
      EXPECT_EQ(b.bitmap.bitsPerPixel, kind.bitmapBits) << kind.name;
      // 16-bit samples are cut where convert rounds, and laid over white
      // after the cut.
      EXPECT_LE(test::difference(b.bitmap, flattened).largest, kind.depth == 16 ? 2 : 1)
          << kind.name << " row order " << order;
    }
  }
}

TEST(ImageFile, OneBitPaletteOfColoursKeepsThemAndBlackAndWhiteStaysOneBit) {
  test::ScratchFolder folder;
  const std::string path = folder.file("red.png");
  const test::PngKind& redWhite = test::pngKinds()[12];
  // The kinds are picked by position in the table. This name check stops the test if entries move,
  // before it judges some other kind.
  ASSERT_STREQ(redWhite.name, "palette1");
  test::writePngFixture(path, redWhite, 9, 2);
  Bitmap b;
  std::string error;
  ASSERT_TRUE(readImageFile(path, &b.bitmap, &error)) << error;
  // One bit per pixel is kept for black and white, so a two-colour palette with red in it is read
  // into a 4-bit bitmap.
  EXPECT_EQ(b.bitmap.bitsPerPixel, 4);
  unsigned char rgb[3];
  // Odd columns are white, even ones red, the last one too.
  for (int x : {0, 7, 8}) {
    pixelColor(b.bitmap, x, 0, rgb);
    EXPECT_EQ(std::string(rgb, rgb + 3), std::string(x % 2 ? "\xFF\xFF\xFF" : "\xFF\0\0", 3)) << x;
  }

  test::writePngFixture(path, test::pngKinds()[0], 9, 2);  // gray1
  Bitmap gray;
  ASSERT_TRUE(readImageFile(path, &gray.bitmap, &error)) << error;
  EXPECT_EQ(gray.bitmap.bitsPerPixel, 1);
}

TEST(ImageFile, JpegReadsAsConvertDecodesIt) {
  if (!test::haveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  test::ScratchFolder folder;
  struct Case {
    int components, bits;
  };
  for (const Case& c : {Case{1, 8}, Case{3, 24}, Case{4, 24}}) {
    const std::string path = folder.file("photo" + std::to_string(c.components) + ".jpg");
    // 61 x 43 is no multiple of a JPEG block of 8 or 16, so the blocks at the right and bottom
    // edges are only partly used.
    test::writeJpegFixture(path, c.components, 61, 43);
    const std::vector<std::uint8_t> decoded = test::flattenedByConvert(path);
    for (int order : {1, 0}) {
      Bitmap b;
      std::string error;
      ASSERT_TRUE(readImageFile(path, &b.bitmap, &error, order)) << c.components << ": " << error;
      EXPECT_EQ(b.bitmap.bitsPerPixel, c.bits);
      // Both decode with libjpeg; CMYK goes to RGB by a formula of each
      // program's own.
      EXPECT_LE(test::difference(b.bitmap, decoded).largest, c.components == 4 ? 3 : 1)
          << c.components << " row order " << order;
    }
  }
}

TEST(ImageFile, ResolutionComesFromPhysAndJfifDensity) {
  test::ScratchFolder folder;
  struct Case {
    int unit, density, dpi;
  };
  // Dots per centimetre go to the nearest dot per inch: 40 is 101.6.
  for (const Case& c : {Case{0, 0, 0}, Case{1, 200, 200}, Case{2, 100, 254}, Case{2, 40, 102}}) {
    const std::string path = folder.file("d.jpg");
    test::writeJpegFixture(path, 3, 8, 8, c.unit, c.density);
    Bitmap b;
    std::string error;
    ASSERT_TRUE(readImageFile(path, &b.bitmap, &error)) << error;
    EXPECT_EQ(b.bitmap.xResolution, c.dpi) << c.unit;
    EXPECT_EQ(b.bitmap.yResolution, c.dpi) << c.unit;
  }
  Bitmap source;
  ASSERT_TRUE(hostBitmapCreate(&source.bitmap, 5, 5, 24, 1));
  // PNG stores whole dots per metre: 300 dpi is 11811.02, kept as 11811, which is 299.9994 on the
  // way back and needs rounding to be 300 again. The two directions differ so that an exchange of
  // them would be seen.
  source.bitmap.xResolution = 300;
  source.bitmap.yResolution = 150;
  std::string error;
  ASSERT_TRUE(writeImageFile(folder.file("r.png"), source.bitmap, &error)) << error;
  Bitmap back;
  ASSERT_TRUE(readImageFile(folder.file("r.png"), &back.bitmap, &error)) << error;
  EXPECT_EQ(back.bitmap.xResolution, 300);
  EXPECT_EQ(back.bitmap.yResolution, 150);
}

TEST(ImageFile, HostileSizesAndCutFilesAreRefused) {
  test::ScratchFolder folder;
  test::writeJpegFixture(folder.file("small.jpg"), 3, 40, 30);
  const std::string jpeg = test::readText(folder.file("small.jpg"));
  test::writePngFixture(folder.file("small.png"), test::pngKinds()[24], 40, 30);  // rgba8
  const std::string png = test::readText(folder.file("small.png"));
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // Each case names a part of the message it expects, so that a file refused for some other reason
  // does not count. In the PNM headers, 4294967297 cut to 32 bits would be 1 and 4294967296 would
  // be 0.
  const Case cases[] = {
      {"png.png", pngOfSize(100000, 100000), "too large"},
      // Past libpng's own default limit of a million.
      {"pngwide.png", pngOfSize(3000000, 2000), "too large"},
      // Sizes whose rows libpng would allocate before the kit's check: the
      // check comes first (an RGBA row of 436207625 pixels cannot be had
      // by a 32-bit process, and 200000000 x 2 took 785 MB).
      {"pngrow.png", pngOfSize(200000000, 2, 6), "too large"},
      {"pngrow2.png", pngOfSize(436207625, 1, 6), "too large"},
      // Numbers past 2^31 - 1 in a PNM header, which accumulated in a
      // 32-bit long wrapped to small ones.
      {"maxval.pgm", "P2\n2 2\n4294967297\n0 1 2 3\n", "damaged PNM header"},
      {"width.pgm", "P2\n99999999999999999999 1\n255\n0\n", "damaged PNM header"},
      {"height.ppm", "P6\n1 4294967296\n255\nabc", "damaged PNM header"},
      {"jpeg.jpg", withJpegSize(jpeg, 65500, 65500), "too large"},
      {"pnm.ppm", "P6\n40000 40000\n255\n", "too large"},
      {"cutpng.png", png.substr(0, png.size() / 2), "damaged PNG"},
      {"cutjpeg.jpg", jpeg.substr(0, jpeg.size() / 2), "damaged JPEG"},
      {"nojpeg.jpg", jpeg.substr(0, 40), "damaged JPEG"},
  };
  for (const Case& c : cases) {
    const std::string path = folder.write(c.name, c.bytes);
    Bitmap b;
    std::string error;
    EXPECT_FALSE(readImageFile(path, &b.bitmap, &error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    // A refused read must leave the bitmap without pixels, as the caller handed it in.
    EXPECT_EQ(b.bitmap.pixels, nullptr) << c.name;
  }
  // A progressive JPEG of 65500 x 4000 gray pixels (cjpeg's, its frame
  // header's size changed): within the kit's size, but its whole-image
  // buffers (half a gigabyte) are past libjpeg's memory limit, and refused
  // before they are allocated.
  folder.write("small.pgm", "P5 16 16 255\n" + std::string(256, '\x80'));
  // Where cjpeg is missing the command fails and this part is passed over without an error.
  if (test::runShell("cjpeg -grayscale -progressive " + folder.file("small.pgm") + " > " + folder.file("p.jpg"))
          .status == 0) {
    std::string bytes = test::readText(folder.file("p.jpg"));
    // FF C2 marks a progressive frame; height and width lie at the same offsets as in a baseline
    // one. 4000 is 0F A0.
    const std::size_t frame = bytes.find("\xFF\xC2");
    ASSERT_NE(frame, std::string::npos);
    bytes[frame + 5] = static_cast<char>(4000 >> 8), bytes[frame + 6] = static_cast<char>(4000 & 0xFF);
    bytes[frame + 7] = static_cast<char>(65500 >> 8), bytes[frame + 8] = static_cast<char>(65500 & 0xFF);
    Bitmap b;
    std::string error;
    EXPECT_FALSE(readImageFile(folder.write("big.jpg", bytes), &b.bitmap, &error));
    // The words are from libjpeg's own error for data that would have to leave memory. They show
    // that its memory limit refused the file, and not the kit's size check.
    EXPECT_NE(error.find("Backing store"), std::string::npos) << error;
    EXPECT_EQ(b.bitmap.pixels, nullptr);
  }
}

TEST(ImageFile, PnmSamplesPastTheMaximumAreItsLargest) {
  // A sample of 9000000 against 255 overflowed in 32 bits to black; past
  // the maximum every sample is the maximum, as 8000000 was.
  test::ScratchFolder folder;
  struct Case {
    const char* bytes;
    int level;
  };
  // Besides the two samples past the maximum, two that fall just at or over a half: 32768 * 255 /
  // 65535 is 127.502 and 1 * 255 / 2 is 127.5, both rounded up to 128.
  for (const Case& c : {Case{"P2 1 1 255 9000000\n", 255}, Case{"P2 1 1 255 2147483647\n", 255},
                        Case{"P2 1 1 65535 32768\n", 128}, Case{"P2 1 1 2 1\n", 128}}) {
    Bitmap b;
    std::string error;
    ASSERT_TRUE(readImageFile(folder.write("s.pgm", c.bytes), &b.bitmap, &error)) << c.bytes << error;
    unsigned char rgb[3];
    pixelColor(b.bitmap, 0, 0, rgb);
    EXPECT_EQ(rgb[0], c.level) << c.bytes;
  }
  Bitmap b;
  std::string error;
  // 2147483647, just above, is the largest number a file may hold and is brought down to the
  // maximum. One more is refused outright, even as a sample.
  EXPECT_FALSE(readImageFile(folder.write("s.pgm", "P2 1 1 255 2147483648\n"), &b.bitmap, &error));
}

// The kind a PNM file names in its first two bytes.
std::string magicOf(const std::string& path) { return test::readText(path).substr(0, 2); }

TEST(ImageFile, PnmKindFollowsTheExtension) {
  test::ScratchFolder folder;
  // Red, green, blue, white, black, and gray either side of the half.
  const unsigned char colours[][3] = {{255, 0, 0}, {0, 255, 0},     {0, 0, 255},    {255, 255, 255},
                                      {0, 0, 0},   {128, 128, 128}, {127, 127, 127}};
  // The gray level of each colour above by the weights 0.299, 0.587 and 0.114: red is 76.2, green
  // 149.7, blue 29.07. Grays keep their own level.
  const int luminance[] = {76, 150, 29, 255, 0, 128, 127};
  Bitmap colour;
  ASSERT_TRUE(hostBitmapCreate(&colour.bitmap, 7, 2, 24, 0));
  for (int y = 0; y < 2; ++y) {
    std::uint8_t* row = colour.bitmap.pixels + colour.bitmap.bytesPerLine * y;
    for (int x = 0; x < 7; ++x) {
      // A 24-bit bitmap holds blue first, so the channels go in backwards. Both rows get the same
      // pixels, and the row order plays no part in this test.
      for (int c = 0; c < 3; ++c) row[3 * x + c] = colours[x][2 - c];
    }
  }
  std::string error;
  struct Case {
    const char* name;
    const char* magic;
  };
  for (const Case& c :
       {Case{"c.pbm", "P4"}, Case{"c.pgm", "P5"}, Case{"c.ppm", "P6"}, Case{"c.pnm", "P6"}, Case{"C.PGM", "P5"}}) {
    const std::string path = folder.file(c.name);
    ASSERT_TRUE(writeImageFile(path, colour.bitmap, &error)) << error;
    EXPECT_EQ(magicOf(path), c.magic) << c.name;
    Bitmap back;
    ASSERT_TRUE(readImageFile(path, &back.bitmap, &error)) << error;
    for (int x = 0; x < 7; ++x) {
      unsigned char got[3];
      pixelColor(back.bitmap, x, 1, got);
      // For PBM the gray level is cut at 128: red at 76 and gray 127 turn black, green at 150 and
      // gray 128 turn white. PGM keeps the level itself.
      const int want = c.magic[1] == '4' ? (luminance[x] < 128 ? 0 : 255) : luminance[x];
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(got[k], c.magic[1] == '6' ? colours[x][k] : want) << c.name << " at " << x;
      }
    }
  }
  // A black-and-white bitmap goes to each kind as its levels.
  Bitmap bilevel;
  ASSERT_TRUE(hostBitmapCreate(&bilevel.bitmap, 10, 1, 1, 1));
  bilevel.bitmap.colorCount = 2;
  std::memset(bilevel.bitmap.colors + 4, 255, 3);  // 0 black, 1 white
  bilevel.bitmap.pixels[0] = 0xA5;
  // The same .pnm name that gave P6 for the coloured bitmap gives P4 here: that extension leaves
  // the kind to the bitmap's content.
  for (const Case& c : {Case{"b.pbm", "P4"}, Case{"b.pgm", "P5"}, Case{"b.ppm", "P6"}, Case{"b.pnm", "P4"}}) {
    const std::string path = folder.file(c.name);
    ASSERT_TRUE(writeImageFile(path, bilevel.bitmap, &error)) << error;
    EXPECT_EQ(magicOf(path), c.magic) << c.name;
    Bitmap back;
    ASSERT_TRUE(readImageFile(path, &back.bitmap, &error)) << error;
    // Only the first byte of the row was set, so the check stops at 8 of the 10 pixels. 0xA5 is
    // 1010 0101, read from the high bit: pixel 0 is white, pixel 1 black.
    for (int x = 0; x < 8; ++x) {
      unsigned char got[3];
      pixelColor(back.bitmap, x, 0, got);
      EXPECT_EQ(got[0], (0xA5 >> (7 - x) & 1) ? 255 : 0) << c.name << " at " << x;
    }
  }
}

TEST(ImageFile, OnlyTheKnownFormatsAreWritten) {
  struct Case {
    const char* path;
    bool supported;
  };
  // Case does not matter and only the last extension counts. A bare "png" has no dot, and the dash
  // stands for standard output only when it is the whole path.
  const Case cases[] = {{"a.png", true},  {"A.PNG", true},     {"x.Pbm", true}, {"x.pgm", true},      {"x.ppm", true},
                        {"x.pnm", true},  {"-", true},         {"a.jpg", true}, {"b.JPEG", true},     {"a.tif", true},
                        {"a.tiff", true}, {"a.gif", false},    {"png", false},  {"a.png.txt", false}, {"", false},
                        {"dir/-", false}, {"a.tif.bak", false}};
  for (const Case& c : cases) EXPECT_EQ(imageOutputSupported(c.path), c.supported) << c.path;
  // Only TIFF names hold pages.
  for (const char* name : {"a.tif", "A.TIFF"}) EXPECT_TRUE(imageOutputHoldsPages(name)) << name;
  for (const char* name : {"a.png", "a.jpg", "a.pnm", "-", "a.gif"}) EXPECT_FALSE(imageOutputHoldsPages(name)) << name;

  test::ScratchFolder folder;
  Bitmap b;
  ASSERT_TRUE(hostBitmapCreate(&b.bitmap, 4, 4, 24, 1));
  for (const char* name : {"x.gif", "x"}) {
    const std::string path = folder.file(name);
    std::string error;
    EXPECT_FALSE(writeImageFile(path, b.bitmap, &error)) << name;
    EXPECT_NE(error.find(".png, .jpg, .jpeg, .tif, .tiff, .pnm, .pbm, .pgm and .ppm"), std::string::npos) << error;
    // The name has to be judged before the file is opened, or a refused write would leave an empty
    // file behind or wipe one already there.
    EXPECT_NE(access(path.c_str(), F_OK), 0) << name << " was created";
  }
}

TEST(ImageFile, DashWritesPngToStandardOutput) {
  test::ScratchFolder folder;
  Bitmap source;
  ASSERT_TRUE(hostBitmapCreate(&source.bitmap, 37, 70, 24, 1));
  fill(source.bitmap);
  const std::string captured = folder.file("stdout.png");
  // Sends text that is still buffered to the real output; otherwise it would end up in the
  // captured picture.
  std::fflush(stdout);
  const int saved = dup(1);
  FILE* sink = std::fopen(captured.c_str(), "wb");
  ASSERT_NE(sink, nullptr);
  dup2(fileno(sink), 1);
  std::string error;
  // The result is kept and asserted only after descriptor 1 is restored. An ASSERT here would
  // return with standard output still going to the file, and the failure report would go there as
  // well.
  const bool ok = writeImageFile("-", source.bitmap, &error);
  // Has to come before the descriptor is put back, so that buffered bytes of the picture reach the
  // file and not the terminal.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::fclose(sink);
  ASSERT_TRUE(ok) << error;
  const std::string named = folder.file("named.png");
  ASSERT_TRUE(writeImageFile(named, source.bitmap, &error)) << error;
  // Equal byte for byte, so the dash gives the same PNG as a .png name, with nothing else mixed
  // into the stream.
  EXPECT_EQ(test::readText(captured), test::readText(named));
}

}  // namespace
}  // namespace pdffilter::host
