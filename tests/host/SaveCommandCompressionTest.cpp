// pdffilter save --compression, --quality and --via-host, run as a user
// runs them.
#include <gtest/gtest.h>

#include <string>

#include "host/Oracles.h"
#include "host/OwnedBitmap.h"
#include "host/SyntheticPhoto.h"
#include "host/kit/ImageFile.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter::host {
namespace {

using test::OwnedBitmap;

// Runs the command-line program through a shell to save generated images into a PDF, then judges
// the result by rendering the page and comparing it with the input. SetUp writes a bilevel image,
// a photo and a tiny gray ramp into the scratch folder, and save() turns one of them into a PDF
// under the given options. rendered() loads the source and the rendered page back from disk and
// returns their mean difference, while size() gives the PDF's length so that quality settings can
// be compared. The helpers and the program meet in files named relative to folder_.
class SaveCommandCompression : public ::testing::Test {
 protected:
  void SetUp() override {
    OwnedBitmap bilevel(120, 50, 1);
    for (int y = 0; y < 50; ++y) {
      // Cells of 6 x 5 pixels, black where cell column plus cell row is a multiple of 3: at y = 0
      // pixels 0 to 5 are black, 6 to 17 white and 18 to 23 black again.
      for (int x = 0; x < 120; ++x) bilevel.setBlack(x, y, (x / 6 + y / 5) % 3 == 0);
    }
    OwnedBitmap photo(200, 150, 24);
    test::paintPhoto(photo.bitmap);
    std::string error;
    ASSERT_TRUE(writeImageFile(folder_.file("bilevel.pbm"), bilevel.bitmap, &error)) << error;
    ASSERT_TRUE(writeImageFile(folder_.file("photo.ppm"), photo.bitmap, &error)) << error;
    // Smaller than the headers of its own JPEG data: a 24 x 6 gray ramp.
    std::string tiny = "P5\n24 6\n255\n";
    for (int y = 0; y < 6; ++y) {
      // The largest sample is 23 * 10 + 5 * 5 = 255, so the ramp just fits a byte; steeper factors
      // would wrap.
      for (int x = 0; x < 24; ++x) tiny += static_cast<char>(x * 10 + y * 5);
    }
    test::writeWholeFile(folder_.file("tiny.pgm"), test::bytesOf(tiny));
  }

  bool save(const std::string& input, const std::string& output, const std::string& options) {
    return test::runCommand("'" + test::binPath("pdffilter") + "' save '" + folder_.file(input) + "' -o '" +
                            folder_.file(output) + "' " + options);
  }
  // The mean sample difference of the rendered page from the input image.
  double rendered(const std::string& input, const std::string& pdf) {
    OwnedBitmap source, page;
    test::loadImage(folder_.file(input), source);
    EXPECT_TRUE(test::renderPage(folder_.file(pdf), "", folder_.file("page.ppm")));
    test::loadImage(folder_.file("page.ppm"), page);
    // A page of another size gets a value above every bound in the tests, and the loops below
    // can't read outside the smaller bitmap.
    if (page.bitmap.width != source.bitmap.width || page.bitmap.height != source.bitmap.height) return 1e9;
    double total = 0;
    for (int y = 0; y < source.bitmap.height; ++y) {
      for (int x = 0; x < source.bitmap.width; ++x) {
        unsigned char a[3], b[3];
        pixelColor(source.bitmap, x, y, a);
        pixelColor(page.bitmap, x, y, b);
        for (int c = 0; c < 3; ++c) total += std::abs(a[c] - b[c]);
      }
    }
    return total / (3.0 * source.bitmap.width * source.bitmap.height);
  }
  long size(const std::string& pdf) { return static_cast<long>(test::readWholeFile(folder_.file(pdf)).size()); }

  test::ScratchFolder folder_;
};

TEST_F(SaveCommandCompression, EveryCompressionNameSavesAFileThatRendersBack) {
  struct Case {
    const char* options;
    const char* input;
    double bound;  // mean error per sample
  };
  // A bound of 0 demands that the rendered page equal the input sample for sample; the JPEG cases
  // get a margin instead, tighter for quality factor 2.
  const Case cases[] = {
      {"--compression none", "bilevel.pbm", 0},
      {"--compression g3", "bilevel.pbm", 0},
      {"--compression g3-2d", "bilevel.pbm", 0},
      {"--compression g4", "bilevel.pbm", 0},
      {"--compression g4 --via-host", "bilevel.pbm", 0},
      {"--compression jbig2", "bilevel.pbm", 0},
      {"--compression lzw", "photo.ppm", 0},
      {"--compression jpeg", "photo.ppm", 3},
      {"--compression jpeg-422 --via-host", "photo.ppm", 3},
      {"--compression jpeg-411 --quality 2", "photo.ppm", 1.5},
      {"--compression jpeg", "tiny.pgm", 3},
      {"--compression jpeg --via-host", "tiny.pgm", 3},
  };
  for (const Case& c : cases) {
    // A new file each time: the command adds pages to a file the module wrote.
    std::remove(folder_.file("out.pdf").c_str());
    ASSERT_TRUE(save(c.input, "out.pdf", c.options)) << c.options;
    EXPECT_LE(rendered(c.input, "out.pdf"), c.bound) << c.options;
  }
}

TEST_F(SaveCommandCompression, LargerQualityFactorsMakeSmallerFilesAndBadValuesAreRefused) {
  ASSERT_TRUE(save("photo.ppm", "best.pdf", "--compression jpeg --quality 2"));
  ASSERT_TRUE(save("photo.ppm", "small.pdf", "--compression jpeg --quality 80"));
  EXPECT_LT(size("small.pdf"), size("best.pdf") / 2);
  EXPECT_FALSE(save("photo.ppm", "x.pdf", "--compression zip"));
  EXPECT_FALSE(save("photo.ppm", "x.pdf", "--compression jpeg --quality -3"));
  // Fax coding takes 1-bit images only: the module refuses the save.
  EXPECT_FALSE(save("photo.ppm", "x.pdf", "--compression g4"));
}

}  // namespace
}  // namespace pdffilter::host
