/*
 * Encodes one-bit bitmaps as JBIG2, has Ghostscript decode the result and compares that with the
 * source bits, so an error in the encoder can't be hidden by a matching one in a decoder of its
 * own. Both tests go through the same round-trip helper. One feeds it rendered text pages and also
 * compares the coded size with CCITT G4; the other feeds it small drawn patterns at awkward
 * widths, in both row orders and both polarities.
 */
#include "host/kit/Jbig2Encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/Oracles.h"
#include "host/OwnedBitmap.h"
#include "host/kit/CcittEncoder.h"
#include "host/kit/MemorySink.h"

namespace pdffilter::host {
namespace {

using test::OwnedBitmap;

// The region codes black as 1; JBIG2Decode hands out PDF samples, where
// black is 0.
void expectGhostscriptReadsBack(OwnedBitmap& image, const std::string& what) {
  std::vector<std::uint8_t> got =
      test::ghostscriptDecode(Jbig2Encoder::encodeBitmap(image.bitmap), "/JBIG2Decode filter");
  const std::size_t rowBytes = (static_cast<std::size_t>(image.bitmap.width) + 7) / 8;
  // Selects the bits of a row's last byte that belong to the image. Width 641 leaves 1 bit, and
  // 0xFF00 >> 1 cut to a byte is 0x80; width 640 fills the byte, so the shift is 8 and the mask
  // 0xFF.
  const std::uint8_t tail =
      static_cast<std::uint8_t>(0xFF00 >> (image.bitmap.width % 8 == 0 ? 8 : image.bitmap.width % 8));
  for (std::size_t i = 0; i < got.size(); ++i) {
    got[i] = static_cast<std::uint8_t>(~got[i]);
    // The inversion flips the padding bits as well, so they are cleared here; otherwise they could
    // differ from the expected bits where the image does not.
    if (i % rowBytes == rowBytes - 1) got[i] &= tail;
  }
  EXPECT_TRUE(got == image.blackBits()) << what << ": " << got.size() << " bytes back";
}

TEST(Jbig2Encoder, TextPagesDecodeToTheirBitsAndBeatG4) {
  for (int dpi : {200, 300}) {
    OwnedBitmap page;
    test::loadImage(test::renderedTextPage(dpi), page);
    expectGhostscriptReadsBack(page, "text page at " + std::to_string(dpi));
    MemorySink g4;
    ASSERT_TRUE(CcittEncoder::encodeBitmap(page.bitmap, {CcittEncoder::Scheme::T6, 1, false}, g4));
    EXPECT_LT(Jbig2Encoder::encodeBitmap(page.bitmap).size(), g4.bytes().size()) << dpi << " dpi";
  }
}

TEST(Jbig2Encoder, AdversarialImagesDecodeToTheirBits) {
  struct Case {
    const char* name;
    std::int32_t width, height;
    int pattern;  // 0 white, 1 black, 2 checkerboard, 3 noise, 4 repeated rows
  };
  const Case cases[] = {
      {"all white", 640, 40, 0},   {"all black", 641, 40, 1},          {"checkerboard", 1001, 30, 2},
      {"noise", 777, 50, 3},       {"one pixel wide", 1, 64, 3},       {"two pixels wide", 2, 9, 2},
      {"10000 wide", 10000, 6, 3}, {"runs of equal rows", 300, 60, 4},
  };
  // The fixed seed repeats the same images on every run. Only the noise pattern draws from the
  // generator, and its state carries on from case to case, so reordering the noise cases changes
  // their pixels.
  std::mt19937 random(3);
  for (const Case& c : cases) {
    for (bool whiteFirst : {false, true}) {
      OwnedBitmap image(c.width, c.height, 1, whiteFirst ? 0 : 1, whiteFirst);
      for (std::int32_t y = 0; y < c.height; ++y) {
        for (std::int32_t x = 0; x < c.width; ++x) {
          // Pattern 4 alternates bands of seven equal rows: rows 0 to 6 are white, and rows 7 to
          // 13 repeat two black pixels followed by three white ones.
          bool black = c.pattern == 1 || (c.pattern == 2 && (x + y) % 2 == 1) ||
                       (c.pattern == 3 && random() % 3 == 0) || (c.pattern == 4 && (y / 7) % 2 == 1 && x % 5 < 2);
          image.setBlack(x, y, black);
        }
      }
      expectGhostscriptReadsBack(image, std::string(c.name) + (whiteFirst ? " (white first, bottom-up)" : ""));
    }
  }
}

}  // namespace
}  // namespace pdffilter::host
