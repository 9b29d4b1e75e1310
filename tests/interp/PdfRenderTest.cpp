// PDF files through the load request with the real interpreter.
#include <gtest/gtest.h>

#include "RenderSupport.h"
#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/kernel/HostKernelControl.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

// Loads PDF fixtures at a fixed half scale and checks the status, the request fields written back
// and the rows delivered. The tests start from the setup built here and change only what they are
// about, such as the password, the path or the starting field values. Pixels are compared only for
// the encrypted file opened with its right password; the other tests rely on status and row count.
test::PageSetup pdfPage(const char* fixture, int page) {
  test::PageSetup s;
  s.path = test::fixturePath(std::string("render/") + fixture);
  s.format = FileInfoRecord::kFormatPdf;
  s.page = page;
  s.pageCount = 2;
  s.xResolution = s.yResolution = 36;
  // A page of 612 by 792 points at 36 dpi, where a point is half a pixel.
  s.width = 306;
  s.height = 396;
  return s;
}

TEST(PdfRender, EncryptedFileNeedsItsPassword) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"secret", 1}, {"wrong", kPasswordWrong}, {"", kPasswordMissing}};
  for (const auto& [password, expected] : cases) {
    test::PageSetup s = pdfPage("encrypted.pdf", 2);
    s.password = password;
    auto records = test::makeLoad(s);
    EXPECT_EQ(test::runLoad(*records), expected) << password;
    if (expected != 1) continue;
    // The reference is drawn from the unencrypted letter2.pdf, so gs needs no password and the
    // decrypted page must look like the plain one.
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
  // Starts nonzero so that the 0 expected after the load shows the field was overwritten.
  s.defaultFonts = 7;
  s.loadStatus = 1;
  auto records = test::makeLoad(s);
  ASSERT_EQ(test::runLoad(*records), 1);
  EXPECT_EQ(records->loadRequest().get<FilterLoadParams::loadFlags>() & 1, 1);
  EXPECT_EQ(records->loadRequest().get<FilterLoadParams::defaultFonts>(), 0);
  EXPECT_EQ(records->loadRequest().get<FilterLoadParams::loadStatus>(), 1);
  EXPECT_EQ(records->delivery().rowsStored, 396);
}

TEST(PdfRender, BareNamedHostFileLeavesNoCopyBehind) {
  test::ScratchTempFolder temp;
  test::HostManagedFile managed(u"hosted.pdf", test::readWholeFile(test::fixturePath("render/letter2.pdf")));
  test::PageSetup s = pdfPage("letter2.pdf", 1);
  s.path = "hosted.pdf";
  auto records = test::makeLoad(s);
  EXPECT_EQ(test::runLoad(*records), 1);
  EXPECT_EQ(records->delivery().rowsStored, 396);
  EXPECT_TRUE(test::temporaryFiles("tmp").empty());

  // The load that stops for want of a password must leave the temporary folder as empty as the
  // successful one did.
  test::HostManagedFile locked(u"locked.pdf", test::readWholeFile(test::fixturePath("render/encrypted.pdf")));
  s.path = "locked.pdf";
  records = test::makeLoad(s);
  EXPECT_EQ(test::runLoad(*records), kPasswordMissing);
  EXPECT_TRUE(test::temporaryFiles("tmp").empty());
}

}  // namespace
}  // namespace pdffilter
