/*
 * Saves bitmaps to named files and to memory, then decodes the result and compares it with pixels
 * worked out from the bitmap itself. Fax, JBIG2 and LZW data go through Ghostscript, and JPEG data
 * through the JpegDecoding helper. File tests use saved() when they need the bytes and result()
 * when the return code is the point. The save options are state kept between calls, so their test
 * reads the original record first and puts it back last.
 */
#include "host/kit/HostCompression.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/HostOperations.h"
#include "host/JpegDecoding.h"
#include "host/Oracles.h"
#include "host/OwnedBitmap.h"
#include "host/SyntheticPhoto.h"
#include "platform/Platform.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter::host {
namespace {

using test::OwnedBitmap;

class SaveToFile : public ::testing::Test {
 protected:
  // The counter gives every call its own file, out0, out1 and so on, so one case can't read
  // another's output. A failed save is recorded and yields an empty vector, and the test goes on.
  std::vector<std::uint8_t> saved(HostBitmap& bitmap, std::int32_t format, std::int32_t quality = 2) {
    std::string path = folder_.file("out" + std::to_string(count_++));
    std::u16string name = test::widen(path);
    std::int32_t result = saveToFile(name.c_str(), &bitmap, format, 0, quality, 1, 0, 0, 0);
    EXPECT_EQ(result, 1) << "format " << format;
    return result == 1 ? test::readWholeFile(path) : std::vector<std::uint8_t>{};
  }
  // Expects nothing itself: the caller picks the path, so it can name an unreachable one or look
  // afterwards for a file.
  std::int32_t result(HostBitmap& bitmap, std::int32_t format, const std::string& path) {
    std::u16string name = test::widen(path);
    return saveToFile(name.c_str(), &bitmap, format, 0, 2, 0, 0, 0, 0);
  }
  test::ScratchFolder folder_;
  int count_ = 0;
};

OwnedBitmap& drawFigure(OwnedBitmap& image) {
  for (int y = 0; y < image.bitmap.height; ++y) {
    // Row 5 is solid black, one run across the full width. Elsewhere the remainder decides: in row
    // 0, x = 5 gives 25 and is black, x = 6 gives 36 and is white.
    for (int x = 0; x < image.bitmap.width; ++x) image.setBlack(x, y, (x * x + 3 * y * y) % 97 < 30 || y == 5);
  }
  return image;
}

TEST_F(SaveToFile, FaxFormatsWriteRawDataOfTheBlackPixels) {
  const std::pair<std::int32_t, const char*> formats[] = {
      {kFormatFaxG3OneD, "0"}, {kFormatFaxG3TwoD, "1"}, {kFormatFaxG4, "-1"}};
  for (bool whiteFirst : {false, true}) {
    OwnedBitmap image(173, 41, 1, whiteFirst ? 0 : 1, whiteFirst);
    drawFigure(image);
    for (const auto& [format, k] : formats) {
      std::string filter = std::string("<< /K ") + k + " /Columns 173 /BlackIs1 true >> /CCITTFaxDecode filter";
      EXPECT_TRUE(test::ghostscriptDecode(saved(image.bitmap, format), filter) == image.blackBits())
          << format << " " << whiteFirst;
    }
  }
}

TEST_F(SaveToFile, Jbig2WritesAnEmbeddedStreamOfTheBlackPixels) {
  OwnedBitmap image(173, 41, 1, 0, true);
  drawFigure(image);
  // The filter gets no parameters, so the saved bytes alone must hold everything the decoder
  // needs.
  std::vector<std::uint8_t> got = test::ghostscriptDecode(saved(image.bitmap, kFormatJbig2), "/JBIG2Decode filter");
  std::vector<std::uint8_t> want = image.blackBits();
  // The loop indexes both vectors by the size of the first, so a difference in length has to stop
  // the test here.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // JBIG2Decode gives black as 0; the last 3 bits of each row are padding.
    std::uint8_t mask = i % 22 == 21 ? 0xF8 : 0xFF;
    // A row of 173 pixels takes 22 bytes, and its last byte holds 173 - 168 = 5 pixels, which 0xF8
    // keeps. Inverting turns a decoded 0x0F into 0xF0, four black pixels.
    ASSERT_EQ(static_cast<std::uint8_t>(~got[i] & mask), want[i]) << "byte " << i;
  }
}

TEST_F(SaveToFile, JpegFormatsCodeColourAndThePaletteColours) {
  OwnedBitmap photo(200, 120, 24, 0);
  test::paintPhoto(photo.bitmap);
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 200; ++x) {
      // Bitmap rows store blue, green, red; counting down from 2 puts red first, the order of the
      // decoded samples.
      for (int c = 2; c >= 0; --c) rgb.push_back(photo.row(y)[3 * x + c]);
    }
  }
  // The second value is the expected first sampling factor of luma: 1 for plain JPEG, 2 where the
  // format stores colour at a lower horizontal resolution.
  const std::pair<std::int32_t, int> formats[] = {{kFormatJpeg, 1}, {kFormatJpeg422, 2}, {kFormatJpeg411, 2}};
  for (const auto& [format, h] : formats) {
    test::JpegDecoding decoded = test::JpegDecoding::of(saved(photo.bitmap, format));
    ASSERT_TRUE(decoded.ok && decoded.baseline);
    EXPECT_EQ(decoded.lumaSampling[0], h);
    // JPEG is lossy, so the samples are held to a mean error and not to equality.
    EXPECT_LT(test::meanError(decoded.samples, rgb), 1.0) << format;
  }
  // An 8-bit bitmap codes the colours of its palette: three components for
  // a colour palette, one for a gray palette, entries past the table black.
  struct PaletteCase {
    const char* what;
    int entries;
    bool gray;
  };
  for (const PaletteCase& c : {PaletteCase{"colour", 256, false}, PaletteCase{"gray, reversed", 256, true},
                               PaletteCase{"colour, 200 entries", 200, false}}) {
    OwnedBitmap indexed(64, 32, 8, 1);
    // Entries are four bytes apart. Index 10 becomes blue 10, green 245, red 0 in the colour
    // palettes, and 245 in all three for the reversed gray one.
    for (int i = 0; i < c.entries; ++i) {
      std::uint8_t* entry = indexed.bitmap.colors + 4 * i;
      entry[0] = static_cast<std::uint8_t>(c.gray ? 255 - i : i);  // blue
      entry[1] = static_cast<std::uint8_t>(255 - i);               // green
      entry[2] = static_cast<std::uint8_t>(c.gray ? 255 - i : 0);  // red
    }
    indexed.bitmap.colorCount = c.entries;
    std::vector<std::uint8_t> want;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 64; ++x) {
        // The first four rows already run through all 256 indices, so the 200-entry palette is
        // sure to be overrun: x = 50, y = 0 gives index 200, which must come out black.
        int index = (x * 4 + y) % 256;
        indexed.row(y)[x] = static_cast<std::uint8_t>(index);
        const bool inTable = index < c.entries;
        if (c.gray) {
          want.push_back(static_cast<std::uint8_t>(255 - index));
        } else {
          want.push_back(0);
          want.push_back(static_cast<std::uint8_t>(inTable ? 255 - index : 0));
          want.push_back(static_cast<std::uint8_t>(inTable ? index : 0));
        }
      }
    }
    test::JpegDecoding decoded = test::JpegDecoding::of(saved(indexed.bitmap, kFormatJpeg));
    ASSERT_TRUE(decoded.ok) << c.what;
    EXPECT_EQ(decoded.components, c.gray ? 1 : 3) << c.what;
    EXPECT_LT(test::meanError(decoded.samples, want), 2.0) << c.what;
  }
}

TEST_F(SaveToFile, RefusesFormatsAndDepthsItDoesNotSave) {
  OwnedBitmap bilevel(16, 16, 1);
  OwnedBitmap gray(16, 16, 8);
  OwnedBitmap colour(16, 16, 24);
  OwnedBitmap fourBit(16, 16, 4);
  const std::string path = folder_.file("refused");
  EXPECT_EQ(result(gray.bitmap, kFormatFaxG4, path), -13);
  EXPECT_EQ(result(colour.bitmap, kFormatJbig2, path), -13);
  EXPECT_EQ(result(fourBit.bitmap, kFormatJpeg, path), -13);
  EXPECT_EQ(result(bilevel.bitmap, kFormatJpeg, path), -13);
  EXPECT_EQ(result(bilevel.bitmap, kFormatLzw, path), -13);
  EXPECT_EQ(result(bilevel.bitmap, 999, path), -13);
  // The refused calls share one path, so a single look afterwards covers them all.
  EXPECT_FALSE(std::ifstream(path).good()) << "a refused save made a file";
  // Format and depth are valid here, so what fails is the missing folder, and it has its own code,
  // -14.
  EXPECT_EQ(result(bilevel.bitmap, kFormatFaxG4, folder_.file("no/such/folder/x")), -14);
}

// The samples that the LZW data must decode to, top row first.
std::vector<std::uint8_t> expectedSamples(OwnedBitmap& image) {
  const HostBitmap& b = image.bitmap;
  // Rounds up to whole bytes with no further row alignment: 67 pixels give 9 bytes at 1 bit, 17 at
  // 2 bits and 201 at 24 bits.
  const std::size_t rowBytes = (static_cast<std::size_t>(b.bitsPerPixel) * b.width + 7) / 8;
  std::vector<std::uint8_t> samples;
  for (int y = 0; y < b.height; ++y) {
    const std::uint8_t* row = image.row(y);
    for (std::size_t i = 0; i < rowBytes; ++i) {
      if (b.bitsPerPixel == 24) {
        // Mirrors the index within its group of three, which swaps blue and red: 3 reads 5, 4
        // reads 4, 5 reads 3.
        samples.push_back(row[i - i % 3 + 2 - i % 3]);
      } else if (b.bitsPerPixel == 1) {
        // Inverting the black bits makes white 1 whichever colour the table lists first.
        samples.push_back(static_cast<std::uint8_t>(~image.blackBits()[y * rowBytes + i]));
      } else {
        samples.push_back(row[i]);
      }
    }
  }
  return samples;
}

TEST(SaveToMemory, LzwSamplesOfEveryDepthDecodeWithGhostscript) {
  for (int depth : {1, 2, 4, 8, 24}) {
    for (int order : {0, 1}) {
      OwnedBitmap image(67, 23, depth, order, order == 0);
      for (int y = 0; y < 23; ++y) {
        // Fills the whole stored line, including any alignment bytes after the pixels, so a save
        // that took those in would not match.
        for (int i = 0; i < image.bitmap.bytesPerLine; ++i) {
          image.row(y)[i] = static_cast<std::uint8_t>((y * 7 + i * 13) % 251 < 120 ? y + i : i % 5);
        }
      }
      std::vector<std::uint8_t> want = expectedSamples(image);
      // The ninth byte of a row holds 67 - 64 = 3 pixels, so 0x1F sets its five spare bits alike
      // in both vectors. Depths 2 and 4 have spare bits too, but there the stored bytes must come
      // through unchanged.
      if (depth == 1) {
        // Only the pixels count; the bits past the width are padding.
        for (int y = 0; y < 23; ++y) want[y * 9 + 8] |= 0x1F;
      }
      void* handle = nullptr;
      std::int32_t length = 0;
      ASSERT_EQ(saveToMemory(&handle, &image.bitmap, kFormatLzw, depth, 0, &length, 0), 1);
      // The bytes are copied out while the handle is locked, because the pointer can't be used
      // after the unlock and free. Freeing the handle falls to the caller.
      const auto* data = static_cast<const std::uint8_t*>(platform::globalLock(handle));
      std::vector<std::uint8_t> coded(data, data + length);
      platform::globalUnlock(handle);
      platform::globalFree(handle);
      std::vector<std::uint8_t> got = test::ghostscriptDecode(coded, "/LZWDecode filter");
      if (depth == 1) {
        // The size check keeps the index in range when decoding gives the wrong length; the
        // comparison below then fails.
        for (int y = 0; y < 23 && got.size() == want.size(); ++y) got[y * 9 + 8] |= 0x1F;
      }
      EXPECT_TRUE(got == want) << depth << " bits, row order " << order;
    }
  }
}

TEST(SaveToMemory, RefusesOtherFormatsAndDepths) {
  OwnedBitmap image(8, 8, 8);
  OwnedBitmap wide(8, 8, 32);
  void* handle = nullptr;
  std::int32_t length = 0;
  // Three separate grounds for refusal: a format other than LZW, a depth argument that differs
  // from the bitmap's, and a depth of 32 even though both agree.
  EXPECT_EQ(saveToMemory(&handle, &image.bitmap, kFormatJbig2, 8, 0, &length, 0), -13);
  EXPECT_EQ(saveToMemory(&handle, &image.bitmap, kFormatLzw, 24, 0, &length, 0), -13);
  EXPECT_EQ(saveToMemory(&handle, &wide.bitmap, kFormatLzw, 32, 0, &length, 0), -13);
  EXPECT_EQ(handle, nullptr);
}

TEST(SaveOptions, TheRecordIsReplacedAsItsSizeSays) {
  std::uint8_t original[kSaveOptionsRecordSize];
  ASSERT_EQ(getSaveOptions(original, kSaveOptionsRecordSize), 1);
  EXPECT_EQ(original[0], kSaveOptionsRecordSize);

  std::uint8_t changed[kSaveOptionsRecordSize];
  for (int i = 0; i < kSaveOptionsRecordSize; ++i) changed[i] = static_cast<std::uint8_t>(i + 1);
  // The first four bytes are the record's size, low byte first, so the test pattern must give way
  // to it there.
  changed[0] = kSaveOptionsRecordSize;
  changed[1] = changed[2] = changed[3] = 0;
  ASSERT_EQ(setSaveOptions(changed), 1);
  std::uint8_t back[kSaveOptionsRecordSize];
  ASSERT_EQ(getSaveOptions(back, kSaveOptionsRecordSize), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + kSaveOptionsRecordSize),
            std::vector<std::uint8_t>(changed, changed + kSaveOptionsRecordSize));

  // A shorter record replaces only its own bytes; a size below 4 is refused.
  std::uint8_t shorter[8] = {8, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
  ASSERT_EQ(setSaveOptions(shorter), 1);
  ASSERT_EQ(getSaveOptions(back, kSaveOptionsRecordSize), 1);
  // Bytes 4 to 7 come from the short record, so byte 7 is 0xDD, while byte 8 still has the 9 set
  // before.
  EXPECT_EQ(back[7], 0xDD);
  EXPECT_EQ(back[8], changed[8]);
  std::uint8_t bad[4] = {3, 0, 0, 0};
  EXPECT_EQ(setSaveOptions(bad), -13);
  EXPECT_EQ(getSaveOptions(back, 3), -13);
  ASSERT_EQ(setSaveOptions(original), 1);
}

}  // namespace
}  // namespace pdffilter::host
