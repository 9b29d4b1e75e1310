// Every encryption method, for a new file and after each kind of section
// (append, insert, replace, delete), through the module's exports as a host
// saves: qpdf checks the file and reports its encryption, mutool opens it
// with either password, Ghostscript renders every page with the user
// password to the source pixels, and all three refuse a wrong password.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/HostRecord.h"
#include "host/kit/ImageFile.h"
#include "host/kit/ModuleLoader.h"
#include "host/kit/SaveRequestRecords.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using host::SaveEncryption;

// One row per encryption method: what each save asks for, beside the texts qpdf must print for the
// result. The three strings are searched for as substrings of qpdf's output, so they have to keep
// its exact wording and spacing.
struct Method {
  const char* name;
  SaveEncryption encryption;
  const char* revision;  // qpdf's "R = n"
  const char* bits;      // its JSON's key length
  const char* streams;   // its stream method, null for RC4
};

// Both 128-bit rows expect the same key length, so that check alone cannot tell RC4 from AES; the
// revision (3 against 4) and the AESv2 stream method do.
const Method kMethods[] = {
    {"rc4_40", SaveEncryption::Rc4With40, "R = 2", "\"bits\": 40", nullptr},
    {"rc4_128", SaveEncryption::Rc4With128, "R = 3", "\"bits\": 128", nullptr},
    {"aes_128", SaveEncryption::Aes128, "R = 4", "\"bits\": 128", "AESv2"},
    {"aes_256", SaveEncryption::Aes256, "R = 6", "\"bits\": 256", "AESv3"},
};

// Keeps spaces and shell characters in a path literal. The text must not itself hold a single
// quote, which would end the quoting.
std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

bool have(const char* program) { return test::runShell(std::string("command -v ") + program).status == 0; }

// Owns the pixels of one image: the record starts zeroed, hostBitmapCreate or readImageFile fills
// it, and the destructor releases it on every way out, early returns from failed assertions
// included.
struct Bitmap {
  HostBitmap bitmap{};
  ~Bitmap() { hostBitmapRelease(&bitmap); }
};

// Page `id`: random colour pixels of its own size.
void makePage(Bitmap& out, int id) {
  // The size depends on the id as well, so pages in the wrong order already fail on their
  // dimensions: id 0 is 23 x 11, id 3 is 26 x 17. Odd and even ids differ in the last argument
  // too.
  ASSERT_TRUE(hostBitmapCreate(&out.bitmap, 23 + id, 11 + 2 * id, 24, id % 2));
  // Seeded from the id alone, and mt19937 gives the same sequence everywhere, so verify() can
  // rebuild a page's source from its id instead of keeping the saved images.
  std::mt19937 random(static_cast<unsigned>(id) + 100);
  const std::size_t bytes = static_cast<std::size_t>(out.bitmap.bytesPerLine) * out.bitmap.height;
  for (std::size_t i = 0; i < bytes; ++i) out.bitmap.pixels[i] = static_cast<std::uint8_t>(random());
}

class EncryptedSaveOracles : public ::testing::TestWithParam<Method> {
 protected:
  void SetUp() override {
    if (!have("qpdf") || !have("mutool") || !have("gs")) GTEST_SKIP() << "qpdf, mutool and gs are needed";
    ASSERT_TRUE(module_.load(test::binPath("libpdffilter.so"))) << module_.error();
    path_ = folder_.file("file.pdf");
  }

  // Saves the picture of `id` to the one file of the test. `page` and `flag` choose the kind of
  // section: 0 starts the file, -1 appends, and a page number from 1 goes with the insert or
  // replace flag. The module's result is returned, 1 being success.
  std::int32_t save(int id, std::int32_t page, std::int32_t flag, const char* user, const char* owner) {
    Bitmap image;
    makePage(image, id);
    host::SaveRequestRecords records(test::widen(path_), &image.bitmap);
    records.setText(host::SaveText::Binary);
    records.setPasswords(user, owner);
    records.setEncryption(GetParam().encryption);
    // Changing the file is allowed: the user password alone adds pages.
    records.setPermissions(0x408 | 0x4);
    records.setPage(page);
    if (flag != 0) records.setOptionFlag(flag, true);
    return module_.save()(records.request().data());
  }

  // The request carries just the file name and the page, no password. `name` is a local of its own
  // so that the text behind c_str() lives until the module returns.
  std::int32_t deletePage(std::int32_t page) {
    const std::u16string name = test::widen(path_);
    host::HostRecord record(host::kDeleteRequestSize);
    record.set<FilterDeleteParams::fileName>(name.c_str());
    record.set<FilterDeleteParams::pageNumber>(page);
    return module_.deletePage()(record.data());
  }

  // `pages` lists the picture ids in the order the file should now show them. A failed ASSERT
  // leaves only this function, so callers must look at HasFatalFailure() before they change the
  // file again.
  void verify(const std::vector<int>& pages) {
    const Method& method = GetParam();
    const std::string file = shellQuoted(path_);
    const test::CommandOutput check = test::runShell("qpdf --check --password=user " + file);
    EXPECT_EQ(check.status, 0) << check.text;
    EXPECT_NE(check.text.find("No syntax or stream encoding errors"), std::string::npos) << check.text;
    EXPECT_EQ(check.text.find("WARNING"), std::string::npos) << check.text;

    for (const char* password : {"user", "owner"}) {
      const test::CommandOutput shown =
          test::runShell("qpdf --show-encryption --password=" + std::string(password) + " " + file);
      EXPECT_NE(shown.text.find(method.revision), std::string::npos) << shown.text;
      // The permissions asked for, 0x40C, with the reserved bits that PDF wants set: 0xFFFFF000 |
      // 0xC0 | 0x40C = 0xFFFFF4CC, which is -2868 as a signed 32-bit number.
      EXPECT_NE(shown.text.find("P = -2868\n"), std::string::npos) << shown.text;
      EXPECT_NE(shown.text.find("print low resolution: allowed"), std::string::npos) << shown.text;
      EXPECT_NE(shown.text.find("modify document assembly: allowed"), std::string::npos) << shown.text;
      EXPECT_NE(shown.text.find("extract for any purpose: not allowed"), std::string::npos) << shown.text;
      // qpdf prints these method lines for the AES rows; the RC4 rows have nothing to compare.
      if (method.streams != nullptr) {
        for (const char* what : {"stream", "string", "file"}) {
          EXPECT_NE(shown.text.find(std::string(what) + " encryption method: " + method.streams), std::string::npos)
              << shown.text;
        }
      }
      const test::CommandOutput json =
          test::runShell("qpdf --json --json-key=encrypt --password=" + std::string(password) + " " + file);
      EXPECT_NE(json.text.find(method.bits), std::string::npos) << json.text;

      const test::CommandOutput mutool = test::runShell("mutool info -p " + std::string(password) + " " + file);
      EXPECT_EQ(mutool.status, 0) << mutool.text;
      // The newline closes the number, so that 1 does not match a count such as 10.
      EXPECT_NE(mutool.text.find("Pages: " + std::to_string(pages.size()) + "\n"), std::string::npos) << mutool.text;
    }

    // Every page against its source, pixel for pixel.
    const std::string rendered = folder_.file("rendered");
    // Emptied each time, since one test calls verify() after every change: an image left from an
    // earlier, longer file could otherwise stand in for a page that was not rendered.
    test::runShell("rm -rf " + shellQuoted(rendered) + " && mkdir " + shellQuoted(rendered));
    // At 72 dpi one point becomes one pixel, which the pixel comparison relies on. The %d in the
    // output name counts from 1, hence i + 1 below.
    const test::CommandOutput gs = test::runShell(
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 "
        "-sPDFPassword=user -o " +
        shellQuoted(rendered + "/%d.ppm") + " " + file);
    ASSERT_EQ(gs.status, 0) << gs.text;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      Bitmap source, page;
      makePage(source, pages[i]);
      std::string error;
      ASSERT_TRUE(host::readImageFile(rendered + "/" + std::to_string(i + 1) + ".ppm", &page.bitmap, &error))
          << "page " << i + 1 << ": " << error << gs.text;
      // Both sizes must match before the loop, which reads the rendered page at the source's
      // coordinates.
      ASSERT_EQ(page.bitmap.width, source.bitmap.width) << "page " << i + 1;
      ASSERT_EQ(page.bitmap.height, source.bitmap.height) << "page " << i + 1;
      long differ = 0;
      for (int y = 0; y < source.bitmap.height; ++y) {
        for (int x = 0; x < source.bitmap.width; ++x) {
          unsigned char a[3], b[3];
          host::pixelColor(source.bitmap, x, y, a);
          host::pixelColor(page.bitmap, x, y, b);
          // Adds 1 for a pixel with any differing channel, so the total counts pixels, not
          // samples.
          differ += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
        }
      }
      EXPECT_EQ(differ, 0) << "page " << i + 1;
    }

    // A wrong password opens nothing.
    const test::CommandOutput qpdfWrong = test::runShell("qpdf --check --password=guess " + file);
    EXPECT_NE(qpdfWrong.status, 0);
    EXPECT_NE(qpdfWrong.text.find("invalid password"), std::string::npos) << qpdfWrong.text;
    const test::CommandOutput mutoolWrong = test::runShell("mutool info -p guess " + file);
    EXPECT_NE(mutoolWrong.status, 0);
    EXPECT_NE(mutoolWrong.text.find("cannot authenticate password"), std::string::npos) << mutoolWrong.text;
    const std::string none = folder_.file("none.ppm");
    const test::CommandOutput gsWrong = test::runShell(
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -sPDFPassword=guess -o " + shellQuoted(none) + " " + file);
    // Ghostscript is judged by its message and by the absence of an output file, not by its exit
    // status.
    EXPECT_NE(gsWrong.text.find("Password did not work"), std::string::npos) << gsWrong.text;
    EXPECT_EQ(std::fopen(none.c_str(), "rb"), nullptr);
  }

  host::ModuleLoader module_;
  test::ScratchFolder folder_;
  std::string path_;
};

// Each step builds on the file the one before left, so their order matters. Page numbers are
// positions, ids are pictures: inserting 2 before page 1 turns {0, 1} into {2, 0, 1}, replacing
// page 2 with 3 gives {2, 3, 1}, and deleting page 1 leaves {3, 1}.
TEST_P(EncryptedSaveOracles, NewFilesAndEverySectionOpenWithEitherPasswordOnly) {
  ASSERT_EQ(save(0, 0, 0, "user", "owner"), 1);
  verify({0});
  if (HasFatalFailure()) return;
  ASSERT_EQ(save(1, -1, 0, "user", "owner"), 1);
  verify({0, 1});
  if (HasFatalFailure()) return;
  ASSERT_EQ(save(2, 1, kOptionInsertBefore, "user", "owner"), 1);
  verify({2, 0, 1});
  if (HasFatalFailure()) return;
  ASSERT_EQ(save(3, 2, kOptionReplacePage, "user", "owner"), 1);
  verify({2, 3, 1});
  if (HasFatalFailure()) return;
  ASSERT_EQ(deletePage(1), 1);
  verify({3, 1});
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Methods, EncryptedSaveOracles, ::testing::ValuesIn(kMethods),
                         [](const ::testing::TestParamInfo<Method>& info) { return info.param.name; });

}  // namespace
}  // namespace pdffilter
