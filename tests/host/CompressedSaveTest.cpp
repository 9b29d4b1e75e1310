// Saves of every kind through the real module, the kit's sibling modules
// and the kit's host operations, checked with qpdf, rendered back through
// the module's own load request and, for JPEG, decoded with libjpeg-turbo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "host/JpegDecoding.h"
#include "host/Oracles.h"
#include "host/OwnedBitmap.h"
#include "host/SyntheticPhoto.h"
#include "host/kit/ImageFile.h"
#include "host/kit/ModuleLoader.h"
#include "host/kit/SaveRequestRecords.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter::host {
namespace {

using test::OwnedBitmap;

struct Encoding {
  const char* name;
  std::int32_t format;
  std::int32_t bits;
  bool viaHost;
};

// Pictures that show each coder's faults: a drawing with long runs and
// fine detail for the bilevel coders, random indices for the palette
// depths, the photo for JPEG and 24-bit LZW.
void paint(OwnedBitmap& image, std::int32_t format, unsigned seed) {
  HostBitmap& b = image.bitmap;
  std::srand(seed);
  if (b.bitsPerPixel == 1) {
    for (int y = 0; y < b.height; ++y) {
      for (int x = 0; x < b.width; ++x) {
        image.setBlack(x, y, (x / 13 + y / 9) % 4 == 0 || (x * y) % 37 == 1 || x == y || x + 1 == b.width);
      }
    }
  } else if (b.bitsPerPixel == 24) {
    test::paintPhoto(b);
  } else {
    const int colours = 1 << b.bitsPerPixel;
    const bool jpeg = format >= kSavePdfJpeg && format <= kSavePdfJpeg411;
    for (int i = 0; i < colours; ++i) {
      for (int c = 0; c < 3; ++c) {
        b.colors[4 * i + c] = jpeg ? static_cast<std::uint8_t>(i) : static_cast<std::uint8_t>(std::rand());
      }
    }
    b.colorCount = colours;
    for (int y = 0; y < b.height; ++y) {
      for (int x = 0; x < b.width; ++x) {
        int value = jpeg ? (x * 2 + y) % 200 + 20 : std::rand() % colours;
        const int shift = 8 - b.bitsPerPixel - (x * b.bitsPerPixel) % 8;
        std::uint8_t& byte = image.row(y)[x * b.bitsPerPixel / 8];
        byte = static_cast<std::uint8_t>((byte & ~((colours - 1) << shift)) | (value << shift));
      }
    }
  }
}

// The mean absolute difference per sample between the source and the page.
double difference(const HostBitmap& source, const HostBitmap& page, long* differing) {
  if (page.width != source.width || page.height != source.height) return 1e9;
  double total = 0;
  *differing = 0;
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      unsigned char a[3], b[3];
      pixelColor(source, x, y, a);
      pixelColor(page, x, y, b);
      bool same = true;
      for (int c = 0; c < 3; ++c) {
        total += std::abs(a[c] - b[c]);
        same = same && a[c] == b[c];
      }
      if (!same) ++*differing;
    }
  }
  return total / (3.0 * source.width * source.height);
}

const Encoding kEncodings[] = {
    {"plain", kSavePdf, 1, false},
    {"plain", kSavePdf, 2, false},
    {"plain", kSavePdf, 4, false},
    {"plain", kSavePdf, 8, false},
    {"plain", kSavePdf, 24, false},
    {"g3", kSavePdfFaxG3OneD, 1, false},
    {"g3-2d", kSavePdfFaxG3TwoD, 1, false},
    {"g4", kSavePdfFaxG4, 1, false},
    {"g3 via host", kSavePdfFaxG3OneD, 1, true},
    {"g3-2d via host", kSavePdfFaxG3TwoD, 1, true},
    {"g4 via host", kSavePdfFaxG4, 1, true},
    {"jbig2", kSavePdfJbig2, 1, false},
    {"lzw", kSavePdfLzw, 1, false},
    {"lzw", kSavePdfLzw, 2, false},
    {"lzw", kSavePdfLzw, 4, false},
    {"lzw", kSavePdfLzw, 8, false},
    {"lzw", kSavePdfLzw, 24, false},
    {"jpeg", kSavePdfJpeg, 8, false},
    {"jpeg", kSavePdfJpeg, 24, false},
    {"jpeg-422", kSavePdfJpeg422, 24, false},
    {"jpeg-411", kSavePdfJpeg411, 24, false},
    {"jpeg-422", kSavePdfJpeg422, 8, false},
    {"jpeg via host", kSavePdfJpeg, 24, true},
    {"jpeg-422 via host", kSavePdfJpeg422, 24, true},
    {"jpeg-411 via host", kSavePdfJpeg411, 8, true},
};

std::string caseName(const testing::TestParamInfo<Encoding>& info) {
  std::string name = std::string(info.param.name) + "_" + std::to_string(info.param.bits);
  for (char& c : name) {
    if (c == ' ' || c == '-') c = '_';
  }
  return name;
}

// Renders a page of the file through the module's own load request (the
// render command: fltInfo, then fltLoad) at one pixel per point, 24 bits,
// as a separate process that is killed when it runs too long: a file the
// writer made must never stall the interpreter.
bool renderThroughModule(const std::string& pdf, int page, const std::string& password, const std::string& out) {
  std::string command = "timeout 60 '" + test::binPath("pdffilter") + "' render '" + pdf + "' --page " +
                        std::to_string(page) + " --dpi 72 --bits 24 -o '" + out + "'";
  if (!password.empty()) command += " --password '" + password + "'";
  return test::runCommand(command + " </dev/null");
}

class CompressedSave : public testing::TestWithParam<Encoding> {};

// Every depth, compression, text encoding and cipher, in a new file and as
// a page appended to it: qpdf passes the file, the module renders both pages
// back within the timeout, lossless pages to the same pixels and JPEG pages
// within a small error, and JPEG data is baseline JPEG for libjpeg-turbo.
TEST_P(CompressedSave, EveryTextEncodingAndCipherRendersBackNewAndAppendedPages) {
  const Encoding& e = GetParam();
  struct Cipher {
    const char* name;
    const char* user;
    bool use128;
  };
  const Cipher ciphers[] = {{"plain", "", false}, {"40-bit", "u", false}, {"128-bit", "u", true}};
  const std::pair<SaveText, const char*> texts[] = {
      {SaveText::Binary, "binary"}, {SaveText::Ascii85, "ascii85"}, {SaveText::AsciiHex, "hex"}};
  // Quality factor 10 is libjpeg's 92; 8-bit images of kSavePdfJpeg are
  // coded at the best quality whatever the factor.  The page must stay
  // within this mean error per sample of the source.
  constexpr std::int32_t kQuality = 10;
  constexpr double kJpegBound = 2.0;
  const bool jpeg = e.format >= kSavePdfJpeg && e.format <= kSavePdfJpeg411;

  ModuleLoader module;
  ASSERT_TRUE(module.load(test::binPath("libpdffilter.so"))) << module.error();
  const test::ScratchFolder folder;
  unsigned seed = static_cast<unsigned>(e.format * 7 + e.bits);
  for (const Cipher& cipher : ciphers) {
    for (const auto& [text, textName] : texts) {
      const std::string what =
          std::string(e.name) + " " + std::to_string(e.bits) + "-bit " + textName + " " + cipher.name;
      const std::string pdf = folder.file(std::to_string(seed) + ".pdf");
      // Page 1 makes the file, page 2 is appended.  Alternate the row order
      // and, for 1-bit images, which colour comes first.
      std::unique_ptr<OwnedBitmap> images[2];
      for (int page = 0; page < 2; ++page) {
        const int rowOrder = static_cast<int>(seed % 2);
        images[page] = std::make_unique<OwnedBitmap>(e.bits == 1 ? 301 : 161, e.bits == 1 ? 97 : 103, e.bits, rowOrder,
                                                     seed % 4 < 2);
        OwnedBitmap& image = *images[page];
        paint(image, e.format, seed++);
        SaveRequestRecords records(test::widen(pdf), &image.bitmap);
        records.setFormat(e.format, e.bits);
        records.setQualityFactor(kQuality);
        records.setText(text);
        records.setPasswords(cipher.user, cipher.user[0] != 0 ? "o" : "");
        records.set128Bit(cipher.use128);
        records.setOptionFlag(kOptionCompressThroughHost, e.viaHost);
        if (page == 1) records.setPage(-1);
        ASSERT_EQ(module.save()(records.request().data()), 1) << what << " page " << page + 1;
      }
      EXPECT_TRUE(test::qpdfAccepts(pdf, cipher.user)) << what;

      for (int page = 0; page < 2; ++page) {
        const std::string ppm = pdf + "-" + std::to_string(page + 1) + ".ppm";
        ASSERT_TRUE(renderThroughModule(pdf, page + 1, cipher.user, ppm)) << what << " page " << page + 1;
        OwnedBitmap rendered;
        test::loadImage(ppm, rendered);
        long differing = 0;
        double error = difference(images[page]->bitmap, rendered.bitmap, &differing);
        if (jpeg) {
          EXPECT_LT(error, kJpegBound) << what << " page " << page + 1;
        } else {
          EXPECT_EQ(differing, 0) << what << " page " << page + 1;
        }
      }
      if (jpeg) {
        // The first image is object 7, or 8 after the encryption dictionary.
        std::vector<std::uint8_t> data = test::qpdfStreamData(pdf, cipher.user[0] != 0 ? 8 : 7, cipher.user);
        if (text != SaveText::Binary) {
          data = test::ghostscriptDecode(
              data, text == SaveText::Ascii85 ? "/ASCII85Decode filter" : "/ASCIIHexDecode filter");
        }
        test::JpegDecoding decoded = test::JpegDecoding::of(data);
        EXPECT_TRUE(decoded.ok && decoded.baseline) << what;
        EXPECT_EQ(decoded.width, images[0]->bitmap.width) << what;
        EXPECT_EQ(decoded.components, e.bits == 24 ? 3 : 1) << what;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, CompressedSave, testing::ValuesIn(kEncodings), caseName);

// JPEG codes samples, not palette indices: an 8-bit image whose palette is
// not the gray ramp is coded as its colours (three components under
// DeviceRGB for a colour palette, the gray levels for a gray one), through
// the JPEG module and through the host's file save alike.
TEST(PaletteJpegSave, PalettesAreCodedAsTheirColours) {
  ModuleLoader module;
  ASSERT_TRUE(module.load(test::binPath("libpdffilter.so"))) << module.error();
  const test::ScratchFolder folder;
  struct Palette {
    const char* name;
    bool colour;
  };
  for (const Palette& palette : {Palette{"red to blue", true}, Palette{"reversed gray", false}}) {
    for (bool viaHost : {false, true}) {
      const std::string what = std::string(palette.name) + (viaHost ? " via host" : " through the module");
      // A 120 x 80 gradient in 200 palette entries.
      OwnedBitmap image(120, 80, 8, static_cast<int>(viaHost));
      HostBitmap& b = image.bitmap;
      for (int i = 0; i < 200; ++i) {
        const auto level = static_cast<std::uint8_t>(i * 255 / 199);
        std::uint8_t* entry = b.colors + 4 * i;
        entry[0] = palette.colour ? level : static_cast<std::uint8_t>(255 - level);
        entry[1] = palette.colour ? static_cast<std::uint8_t>(level / 3) : entry[0];
        entry[2] = palette.colour ? static_cast<std::uint8_t>(255 - level) : entry[0];
      }
      b.colorCount = 200;
      for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) image.row(y)[x] = static_cast<std::uint8_t>((x * 199 / 119 + y / 8) % 200);
      }
      const std::string pdf = folder.file(std::string(viaHost ? "host-" : "module-") + (palette.colour ? "c" : "g"));
      SaveRequestRecords records(test::widen(pdf), &b);
      records.setFormat(kSavePdfJpeg, 8);
      records.setOptionFlag(kOptionCompressThroughHost, viaHost);
      ASSERT_EQ(module.save()(records.request().data()), 1) << what;
      EXPECT_TRUE(test::qpdfAccepts(pdf, "")) << what;

      test::JpegDecoding decoded = test::JpegDecoding::of(test::qpdfStreamData(pdf, 7, ""));
      EXPECT_TRUE(decoded.ok) << what;
      EXPECT_EQ(decoded.components, palette.colour ? 3 : 1) << what;
      const std::string ppm = pdf + ".ppm";
      ASSERT_TRUE(renderThroughModule(pdf, 1, "", ppm)) << what;
      OwnedBitmap rendered;
      test::loadImage(ppm, rendered);
      long differing = 0;
      EXPECT_LT(difference(b, rendered.bitmap, &differing), 2.0) << what;
    }
  }
}

}  // namespace
}  // namespace pdffilter::host
