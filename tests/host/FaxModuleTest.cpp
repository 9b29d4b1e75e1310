// The kit's fax module, QFFAX14NU.DLL, loaded as the filter module loads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/HostKernel.h"
#include "base/HostOperations.h"
#include "host/Oracles.h"
#include "host/OwnedBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "platform/Platform.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using test::OwnedBitmap;

// Loads the fax library for each test, looks up its save function by name and calls it through the
// raw pointer. The tests check that fax data written into an open host file decodes in Ghostscript
// to the bitmap's black pixels, that unsuitable input is refused with -13, and that a failing
// write gives -5. The pointer leads into the loaded library, so it may be called only between
// SetUp and TearDown.
class FaxModule : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = platform::loadLibrary(test::binPath(kFaxModuleName).c_str());
    ASSERT_NE(library_, nullptr);
    save_ = reinterpret_cast<SaveRawFaxFn>(platform::findSymbol(library_, kFaxEntryName));
    ASSERT_NE(save_, nullptr);
  }
  void TearDown() override { platform::freeLibrary(library_); }

  platform::LibraryHandle library_ = nullptr;
  SaveRawFaxFn save_ = nullptr;
};

// The data goes into the open file where it stands, and the file is left
// at its end; what is there decodes to the bitmap's black pixels, in either
// colour-table order and row order.
TEST_F(FaxModule, WritesTheRawDataAtTheFilesPosition) {
  const std::pair<std::int32_t, const char*> formats[] = {
      {kFormatFaxG3OneD, "0"}, {kFormatFaxG3TwoD, "1"}, {kFormatFaxG4, "-1"}};
  for (bool whiteFirst : {false, true}) {
    // Row order 0 goes with white first and 1 with black first, so two bitmaps cover both values
    // of both settings.
    OwnedBitmap image(203, 31, 1, whiteFirst ? 0 : 1, whiteFirst);
    for (int y = 0; y < 31; ++y) {
      for (int x = 0; x < 203; ++x) image.setBlack(x, y, (x / 9 + y / 4) % 3 == 0 || x == y);
    }
    for (const auto& [format, k] : formats) {
      test::HostManagedFile file(u"fax.out", test::bytesOf("prefix"));
      test::OpenHostFile open(file.name(), kOpenReadWrite);
      ASSERT_EQ(HostFileSeek(open.handle(), 0, kSeekEnd), 6);
      EXPECT_EQ(save_(nullptr, open.handle(), &image.bitmap, 1, format, 0, 0, 0, 0, 0, 0, 0), 1);
      // Seeking by 0 from the current position reports where the save left the file, without
      // moving it.
      const std::int32_t end = HostFileSeek(open.handle(), 0, kSeekCurrent);
      ASSERT_GT(end, 6);
      std::vector<std::uint8_t> written(static_cast<std::size_t>(end));
      HostFileSeek(open.handle(), 0, kSeekStart);
      ASSERT_EQ(HostFileRead(open.handle(), written.data(), end), end);
      EXPECT_EQ(std::string(written.begin(), written.begin() + 6), "prefix");
      written.erase(written.begin(), written.begin() + 6);
      // Raw fax data carries no width, so Columns must repeat the 203 above. BlackIs1 makes the
      // decoder give black as 1, as blackBits does.
      std::string filter = std::string("<< /K ") + k + " /Columns 203 /BlackIs1 true >> /CCITTFaxDecode filter";
      EXPECT_TRUE(test::ghostscriptDecode(written, filter) == image.blackBits()) << format << " " << whiteFirst;
    }
  }
}

TEST_F(FaxModule, RefusesWhatIsNotABilevelFaxSave) {
  OwnedBitmap bilevel(8, 8, 1);
  OwnedBitmap gray(8, 8, 8);
  test::HostManagedFile file(u"fax.out", {});
  test::OpenHostFile open(file.name(), kOpenReadWrite);
  // The calls fail for different reasons: an 8-bit bitmap, a depth argument that contradicts the
  // bitmap, a format that is not fax, and a null bitmap.
  EXPECT_EQ(save_(nullptr, open.handle(), &gray.bitmap, 8, kFormatFaxG4, 0, 0, 0, 0, 0, 0, 0), -13);
  EXPECT_EQ(save_(nullptr, open.handle(), &bilevel.bitmap, 8, kFormatFaxG4, 0, 0, 0, 0, 0, 0, 0), -13);
  EXPECT_EQ(save_(nullptr, open.handle(), &bilevel.bitmap, 1, kFormatJpeg, 0, 0, 0, 0, 0, 0, 0), -13);
  EXPECT_EQ(save_(nullptr, open.handle(), nullptr, 1, kFormatFaxG4, 0, 0, 0, 0, 0, 0, 0), -13);
  EXPECT_EQ(HostFileSeek(open.handle(), 0, kSeekEnd), 0);
}

TEST_F(FaxModule, AFailedWriteIsReported) {
  OwnedBitmap image(64, 64, 1);
  test::HostManagedFile file(u"fax.out", {});
  test::OpenHostFile open(file.name(), kOpenReadWrite);
  hostKernelFailWritesAfter(0);
  EXPECT_EQ(save_(nullptr, open.handle(), &image.bitmap, 1, kFormatFaxG4, 0, 0, 0, 0, 0, 0, 0), -5);
  // The limit lives outside the fixture, so it must be lifted here or later writes would fail too.
  hostKernelFailWritesAfter(-1);
}

}  // namespace
}  // namespace pdffilter
