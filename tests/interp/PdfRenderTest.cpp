// PDF files through the load request with the real interpreter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "RenderSupport.h"
#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFile.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

// Describes a two-page fixture at 36 dpi, where a letter page of 612 x 792 points is 612 * 36 / 72
// = 306 by 396 pixels. The page count is fixed at 2; a test changes other fields before it hands
// the setup to makeLoad.
test::PageSetup pdfPage(const char* fixture, int page) {
  test::PageSetup s;
  s.path = test::fixturePath(std::string("render/") + fixture);
  s.format = FileInfoRecord::kFormatPdf;
  s.page = page;
  s.pageCount = 2;
  s.xResolution = s.yResolution = 36;
  s.width = 306;
  s.height = 396;
  return s;
}

// The right password, a wrong one and an empty one must each end in their own result, so a host
// can tell when to ask and when to ask again.
TEST(PdfRender, EncryptedFileNeedsItsPassword) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"secret", 1}, {"wrong", kPasswordWrong}, {"", kPasswordMissing}};
  for (const auto& [password, expected] : cases) {
    test::PageSetup s = pdfPage("encrypted.pdf", 2);
    s.password = password;
    auto records = test::makeLoad(s);
    EXPECT_EQ(test::runLoad(*records), expected) << password;
    // Only the right password delivers a page to compare.
    if (expected != 1) continue;
    // The reference comes from the unencrypted letter2.pdf, so this holds only while page 2 of
    // both fixtures shows the same content.
    test::PageSetup plain = pdfPage("letter2.pdf", 2);
    HostBitmap reference{};
    ASSERT_TRUE(test::referenceRaster(plain, "ppmraw", "-dUseCIEColor", &reference));
    test::RasterDifference d = test::compareRasters(records->bitmap(), reference);
    hostBitmapRelease(&reference);
    EXPECT_TRUE(d.sameSize);
    EXPECT_LE(d.share(), test::kMaxDifferingShare);
  }
}

TEST(PdfRender, LoadRecordFieldsAfterAPdfLoad) {
  test::PageSetup s = pdfPage("letter2.pdf", 1);
  // Starts nonzero, so that the 0 expected after the load cannot be just the value set here.
  s.defaultFonts = 7;
  s.loadStatus = 1;
  auto records = test::makeLoad(s);
  ASSERT_EQ(test::runLoad(*records), 1);
  // Only the lowest flag is tested; the other bits may hold anything.
  EXPECT_EQ(records->loadRequest().get<FilterLoadParams::loadFlags>() & 1, 1);
  EXPECT_EQ(records->loadRequest().get<FilterLoadParams::defaultFonts>(), 0);
  EXPECT_EQ(records->loadRequest().get<FilterLoadParams::loadStatus>(), 1);
  EXPECT_EQ(records->delivery().rowsStored, 396);
}

TEST(PdfRender, BareNamedHostFileLeavesNoCopyBehind) {
  // Declared first, so it outlives the managed files and the records of both loads.
  test::ScratchTempFolder temp;
  test::HostManagedFile managed(u"hosted.pdf", test::readWholeFile(test::fixturePath("render/letter2.pdf")));
  test::PageSetup s = pdfPage("letter2.pdf", 1);
  s.path = "hosted.pdf";
  auto records = test::makeLoad(s);
  EXPECT_EQ(test::runLoad(*records), 1);
  EXPECT_EQ(records->delivery().rowsStored, 396);
  EXPECT_TRUE(test::temporaryFiles("tmp").empty());

  // The same must hold when the load fails: no password is set, so it ends in kPasswordMissing.
  test::HostManagedFile locked(u"locked.pdf", test::readWholeFile(test::fixturePath("render/encrypted.pdf")));
  s.path = "locked.pdf";
  records = test::makeLoad(s);
  EXPECT_EQ(test::runLoad(*records), kPasswordMissing);
  EXPECT_TRUE(test::temporaryFiles("tmp").empty());
}

// The host's bitmap is not cleared: the rows above a page shorter than the
// bitmap are delivered white like the padding of a narrower one.
TEST(PdfRender, RowsBeyondAShorterPageAreWhite) {
  for (int bits : {24, 8, 1}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    test::PageSetup s = pdfPage("letter2.pdf", 1);
    s.bits = bits;
    // The 306 x 396 page now sits in a 316 x 416 bitmap, leaving 10 columns at the right and 20
    // rows at the top.
    s.width += 10;
    s.height += 20;
    auto records = test::makeLoad(s);
    ASSERT_EQ(test::runLoad(*records), 1);
    EXPECT_EQ(records->delivery().rowsStored, s.height);
    const HostBitmap& bitmap = records->bitmap();
    std::int64_t dark = 0;
    for (int y = 0; y < bitmap.height; ++y) {
      for (int x = 0; x < bitmap.width; ++x) {
        // Skips the page's own area; rows 0 to 19 in full and columns 306 to 315 below them are
        // checked.
        if (y >= 20 && x < 306) continue;
        unsigned char rgb[3];
        host::pixelColor(bitmap, x, y, rgb);
        if (rgb[0] < 250 || rgb[1] < 250 || rgb[2] < 250) ++dark;
      }
    }
    EXPECT_EQ(dark, 0);
  }
}

// A gray image saved by the module, rendered at the 8 bits the info request
// chooses for it, holds the image's own levels, on the first page and on
// one appended; at one point per pixel nothing is resampled.
TEST(PdfRender, GrayPagesOfOwnFilesKeepTheirLevelsAtEightBits) {
  test::ScratchFolder folder;
  constexpr int kWidth = 256;
  constexpr int kHeight = 40;
  std::string gray = "P5 " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " 255\n";
  for (int y = 0; y < kHeight; ++y) {
    // Each row holds all 256 levels, shifted by 7 from the row above, so a displaced row or column
    // shows. At y = 1, x = 250 the sum 257 wraps to level 1.
    for (int x = 0; x < kWidth; ++x) gray += static_cast<char>((x + 7 * y) % 256);
  }
  const std::string image = folder.write("gray.pgm", gray);
  const std::string pdf = folder.file("gray.pdf");
  const std::string save = "'" + test::binPath("pdffilter") + "' save '" + image + "' -o '" + pdf + "'";
  ASSERT_EQ(test::runShell(save).status, 0);
  // The second run needs the file the first one made, and adds the same image as page 2.
  ASSERT_EQ(test::runShell(save + " --append").status, 0);
  for (int page : {1, 2}) {
    SCOPED_TRACE("page " + std::to_string(page));
    test::PageSetup s;
    s.path = pdf;
    s.format = FileInfoRecord::kFormatPdf;
    s.page = page;
    s.pageCount = 2;
    s.xResolution = s.yResolution = 72;
    s.width = kWidth;
    s.height = kHeight;
    s.bits = 8;
    auto records = test::makeLoad(s);
    ASSERT_EQ(test::runLoad(*records), 1);
    std::int64_t total = 0;
    int largest = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        unsigned char rgb[3];
        host::pixelColor(records->bitmap(), x, y, rgb);
        // The samples are the last 256 * 40 = 10240 bytes, after a 14-byte header. The cast keeps
        // levels above 127 from turning negative where char is signed.
        const int expected = static_cast<unsigned char>(gray[gray.size() - kWidth * kHeight + y * kWidth + x]);
        const int d = std::abs(rgb[0] - expected) + std::abs(rgb[1] - expected) + std::abs(rgb[2] - expected);
        total += d;
        if (d > largest) largest = d;
      }
    }
    // One wrong sample fails this; the mean tells a stray pixel from a shift of the whole page.
    EXPECT_EQ(largest, 0) << "mean difference " << static_cast<double>(total) / (3.0 * kWidth * kHeight);
  }
}

}  // namespace
}  // namespace pdffilter
