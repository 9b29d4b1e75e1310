// Pages of files in the form today's producers write (object streams,
// cross-reference streams, AES encryption) rendered through the load
// request against the gs command's raster of the same copy.
#include <gtest/gtest.h>

#include <string>

#include "RenderSupport.h"
#include "base/HostRecords.h"
#include "host/kernel/HostKernelControl.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

// Rewrites two fixture PDFs with qpdf in three ways and loads one page of each copy. The same
// setup drives the load and the reference raster, so both work from one path, page, size and
// resolution. A failed ASSERT ends the whole test, so the combinations after it don't run, while
// too large a differing share is recorded and the loops go on.
TEST(ModernPdfRender, PagesMatchTheCommand) {
  struct Case {
    const char* file;
    int page;
    int pageCount;
    int widthPoints;
    int heightPoints;
  } pages[] = {{"letter2.pdf", 2, 2, 612, 792}, {"rotated.pdf", 1, 2, 792, 612}};
  struct Variant {
    const char* name;
    const char* arguments;
    const char* password;
  } variants[] = {
      {"object streams", "--object-streams=generate", ""},
      {"AES-256", "--object-streams=generate --encrypt u o 256 --", "u"},
      {"AES-128 opened by its owner", "--object-streams=generate --encrypt u o 128 --use-aes=y --", "o"},
  };
  test::ScratchFolder scratch;
  for (const auto& c : pages) {
    for (const auto& v : variants) {
      SCOPED_TRACE(std::string(c.file) + ", " + v.name);
      // The password prefix keeps the three copies of a fixture apart: letter2.pdf, uletter2.pdf
      // and oletter2.pdf.
      std::string copy = scratch.file(std::string(v.password) + c.file);
      test::CommandOutput made =
          test::runShell("qpdf " + std::string(v.arguments) + " '" +
                         test::fixturePath(std::string("render/") + c.file) + "' '" + copy + "'");
      ASSERT_EQ(made.status, 0) << made.text;
      constexpr int kDpi = 50;
      test::PageSetup s;
      s.path = copy;
      s.format = FileInfoRecord::kFormatPdf;
      s.page = c.page;
      s.pageCount = c.pageCount;
      s.xResolution = s.yResolution = kDpi;
      // Points to pixels, rounded to nearest in integers: 612 points give (61200 + 72) / 144 =
      // 425, and 792 give 550.
      s.width = (c.widthPoints * kDpi * 2 + 72) / 144;
      s.height = (c.heightPoints * kDpi * 2 + 72) / 144;
      s.password = v.password;
      auto records = test::makeLoad(s);
      ASSERT_NE(records, nullptr);
      ASSERT_EQ(test::runLoad(*records), 1);
      HostBitmap reference{};
      std::string extra = *v.password ? std::string("-sPDFPassword=") + v.password : "";
      ASSERT_TRUE(test::referenceRaster(s, "ppmraw", extra, &reference));
      test::RasterDifference d = test::compareRasters(records->bitmap(), reference);
      // Released before the checks below, since a failing ASSERT returns at once.
      hostBitmapRelease(&reference);
      ASSERT_TRUE(d.sameSize);
      EXPECT_LE(d.share(), test::kMaxDifferingShare);
    }
  }
}

}  // namespace
}  // namespace pdffilter
