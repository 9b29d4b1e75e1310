// The save request end to end as a host makes it: the kit's records and
// save operations, the module's fltSave, and the written files checked by
// qpdf and rendered back by the gs command.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "base/OwnFileLayout.h"
#include "boundary/Requests.h"
#include "crypto/Md5.h"
#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/HostSaveImage.h"
#include "host/kit/ImageFile.h"
#include "host/kit/ModuleLoader.h"
#include "host/kit/SaveRequestRecords.h"
#include "support/HexText.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using host::SaveText;

using Output = test::CommandOutput;

// The shell's own lookup exits with 0 only when it can resolve the name, so a tool is found
// without being started.
bool haveProgram(const char* name) { return test::runShell(std::string("command -v ") + name).status == 0; }

// Use this directly in a test body: GTEST_SKIP returns from the function it is expanded in, so
// inside a helper it would leave only the helper and the test would run on.
#define REQUIRE_PROGRAM(name) \
  if (!haveProgram(name)) GTEST_SKIP() << name << " is not installed: the check against it cannot run"

// Owns one host bitmap for the length of a scope. The record starts zeroed because the destructor
// also runs when creating or reading the image failed, as on the early returns of
// renderDifference. Pass it by reference: the destructor of a copy would release the same bitmap
// again.
struct Bitmap {
  HostBitmap bitmap{};
  ~Bitmap() { hostBitmapRelease(&bitmap); }
};

// A palette entry takes four bytes in the order blue, green, red, and the fourth is left as it
// was. Entry 3 therefore starts at byte 12, with its red at byte 14.
void setColor(HostBitmap& bitmap, int i, int r, int g, int b) {
  bitmap.colors[4 * i] = static_cast<std::uint8_t>(b);
  bitmap.colors[4 * i + 1] = static_cast<std::uint8_t>(g);
  bitmap.colors[4 * i + 2] = static_cast<std::uint8_t>(r);
}

// Random pixels; palettes of random colours, 1-bit images black and white
// (in either order).
void makeBitmap(Bitmap& out, int width, int height, int bits, int rowOrder, unsigned seed, bool whiteFirst = false) {
  // A failed assertion returns from this helper only, which is why it is void and fills a
  // parameter; the calling test goes on after it.
  ASSERT_TRUE(hostBitmapCreate(&out.bitmap, width, height, bits, rowOrder));
  // The standard fixes the sequence of mt19937, so a seed gives the same pixel bytes on every
  // platform. The digests pinned in TodaysFlagValuesKeepTheirRc4Files depend on that.
  std::mt19937 random(seed);
  // Whole stored lines are filled, padding included, so a writer that took padding bytes for
  // pixels would put noise into the page.
  std::size_t bytes = static_cast<std::size_t>(out.bitmap.bytesPerLine) * static_cast<std::size_t>(height);
  for (std::size_t i = 0; i < bytes; ++i) out.bitmap.pixels[i] = static_cast<std::uint8_t>(random());
  if (bits == 1) {
    setColor(out.bitmap, whiteFirst ? 1 : 0, 0, 0, 0);
    setColor(out.bitmap, whiteFirst ? 0 : 1, 255, 255, 255);
    out.bitmap.colorCount = 2;
  } else if (bits <= 8) {
    // A 4-bit image gets 16 entries and an 8-bit one 256. Colours may repeat, which does no harm
    // because images are compared by colour and not by index. A 24-bit image takes neither branch
    // and gets no palette.
    for (int i = 0; i < (1 << bits); ++i) {
      setColor(out.bitmap, i, static_cast<int>(random() % 256), static_cast<int>(random() % 256),
               static_cast<int>(random() % 256));
    }
    out.bitmap.colorCount = 1 << bits;
  }
}

std::string fileText(const std::string& path) {
  std::vector<std::uint8_t> bytes = test::readWholeFile(path);
  return {bytes.begin(), bytes.end()};
}

// Hands the kit's raw record to the module's function and passes its result on: 1 for a saved
// file, a negative code for a refusal.
std::int32_t save(host::SaveRequestRecords& records) { return saveRequest(records.request().data()); }

// Renders page 1 with the gs command at 72 dpi and compares every pixel
// with the bitmap; the number of pixels that differ, or -1.
long renderDifference(const std::string& pdf, const HostBitmap& source, const std::string& password = "") {
  std::string raster = pdf + ".ppm";
  // At 72 dpi one point becomes one pixel, so the comparison works only for pages whose size in
  // points equals the bitmap's size in pixels.
  std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 ";
  // The password stands between single quotes in a shell command, so it must not contain one
  // itself.
  if (!password.empty()) command += "-sPDFPassword='" + password + "' ";
  // With its input taken from /dev/null, the interpreter cannot stop and wait for someone to type.
  Output out = test::runShell(command + "-o '" + raster + "' '" + pdf + "' </dev/null");
  if (out.status != 0) {
    ADD_FAILURE() << out.text;
    return -1;
  }
  Bitmap rendered;
  std::string error;
  if (!host::readImageFile(raster, &rendered.bitmap, &error, 1)) {
    ADD_FAILURE() << error;
    return -1;
  }
  std::remove(raster.c_str());
  // A page of another size is reported only by the -1, without a message of its own; the callers
  // expect 0 and so fail on it.
  if (rendered.bitmap.width != source.width || rendered.bitmap.height != source.height) return -1;
  long differ = 0;
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      // Both images are read as colours, so a palette image stored bottom-up can be compared with
      // the raster the renderer wrote.
      unsigned char a[3], b[3];
      host::pixelColor(source, x, y, a);
      host::pixelColor(rendered.bitmap, x, y, b);
      if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) ++differ;
    }
  }
  return differ;
}

// Without a password the option is left out, and qpdf then tries the empty user password. That is
// enough for files that have only an owner password.
Output qpdfCheck(const std::string& pdf, const std::string& password = "") {
  return test::runShell("qpdf --check " + (password.empty() ? std::string() : "--password='" + password + "' ") + "'" +
                        pdf + "'");
}

// Gives each test its own folder and checks after it, whether it saved or was refused, that the
// request closed its files and released its prepared images.
class SaveRequest : public ::testing::Test {
 protected:
  // The count is taken before each test instead of being assumed to be zero, so only what the test
  // itself leaves open makes it fail.
  void SetUp() override { openFiles_ = hostKernelOpenFiles(); }
  void TearDown() override {
    EXPECT_EQ(hostKernelOpenFiles(), openFiles_);
    EXPECT_EQ(host::preparedImages(), 0);
  }
  std::string path(const std::string& name) const { return folder_.file(name); }

  test::ScratchFolder folder_;
  std::int32_t openFiles_ = 0;
};

using host::SaveEncryption;

// One row of passwords and method. A null pointer means that the password is not given, which
// differs from giving an empty one.
struct Encryption {
  const char* name;
  const char* user;
  const char* owner;
  SaveEncryption method;
};
const Encryption kEncryptions[] = {
    {"plain", nullptr, nullptr, SaveEncryption::Rc4With40},
    {"rc4-40", "user", "owner", SaveEncryption::Rc4With40},
    {"rc4-128 owner only", nullptr, "owner", SaveEncryption::Rc4With128},
    {"aes-128", "user", "owner", SaveEncryption::Aes128},
    {"aes-256", "user", "owner", SaveEncryption::Aes256},
    {"aes-256 owner only", nullptr, "owner", SaveEncryption::Aes256},
};

// Five depths, three text forms and six encryption rows make 90 files. Each must pass qpdf's check
// and come back from the renderer without a single differing pixel.
TEST_F(SaveRequest, EveryDepthTextAndEncryptionPassesQpdfAndRendersBack) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("gs");
  const SaveText texts[] = {SaveText::Binary, SaveText::Ascii85, SaveText::AsciiHex};
  const char* textNames[] = {"binary", "ascii85", "hex"};
  int file = 0;
  for (int bits : {1, 2, 4, 8, 24}) {
    for (int t = 0; t < 3; ++t) {
      for (const Encryption& e : kEncryptions) {
        // The number names the file, seeds its pixels and picks its layout. For the 1-bit images,
        // files 1 to 4 go through the four combinations: row order 1 with white first, 0 with
        // black first, 1 with black first, 0 with white first.
        ++file;
        Bitmap image;
        // Odd sizes pad every row; bottom-up storage on every other file;
        // the 1-bit images alternate the order of black and white.
        makeBitmap(image, 37 + bits, 23, bits, file % 2, static_cast<unsigned>(file), file % 4 < 2);
        std::string pdf = path("page" + std::to_string(file) + ".pdf");
        host::SaveRequestRecords records(test::widen(pdf), &image.bitmap);
        records.setText(texts[t]);
        records.setPasswords(e.user, e.owner);
        records.setEncryption(e.method);
        const std::string what = std::to_string(bits) + " bits, " + textNames[t] + ", " + e.name;
        // Fatal, because without a written file each check below would fail too and hide the
        // cause.
        ASSERT_EQ(save(records), 1) << what;

        // A file with only an owner password opens with the empty user password, so those rows are
        // checked and rendered without one.
        const std::string password = e.user != nullptr ? e.user : "";
        Output check = qpdfCheck(pdf, password);
        EXPECT_EQ(check.status, 0) << what << "\n" << check.text;
        EXPECT_NE(check.text.find("No syntax or stream encoding errors"), std::string::npos) << what;
        EXPECT_EQ(renderDifference(pdf, image.bitmap, password), 0) << what;
      }
    }
  }
}

// Compares what qpdf reads from the encryption dictionary with what the request asked for, once
// for each of the two passwords, and then makes sure that neither a wrong password nor none opens
// the file.
TEST_F(SaveRequest, QpdfReportsTheEncryptionAndRefusesAWrongPassword) {
  REQUIRE_PROGRAM("qpdf");
  struct Case {
    SaveEncryption method;
    std::int32_t permissions;
    const char* revision;
    const char* bits;
    // The permission value as a signed 32-bit number: 0xFFFFF0C0, which is -3904, with the
    // requested bits set in it. A request of 0x4 gives -3900, and 0xF3C fills the gaps to
    // 0xFFFFFFFC, which is -4.
    const char* p;
    char version;            // of the header, %PDF-1.x
    const char* methodLine;  // qpdf's name of the stream method
  };
  const Case cases[] = {
      {SaveEncryption::Rc4With40, 0, "\"R\": 2", "\"bits\": 40", "-3904", '2', "RC4"},
      {SaveEncryption::Rc4With128, 0xF3C, "\"R\": 3", "\"bits\": 128", "-4", '4', "RC4"},
      {SaveEncryption::Rc4With128, 0x4, "\"R\": 3", "\"bits\": 128", "-3900", '4', "RC4"},
      {SaveEncryption::Aes128, 0x4, "\"R\": 4", "\"bits\": 128", "-3900", '6', "AESv2"},
      {SaveEncryption::Aes256, 0xF3C, "\"R\": 6", "\"bits\": 256", "-4", '7', "AESv3"},
      {SaveEncryption::Aes256, 0, "\"R\": 6", "\"bits\": 256", "-3904", '7', "AESv3"},
  };
  int file = 0;
  for (const auto& c : cases) {
    Bitmap image;
    // The size and seed are the same for each case, so the files differ only through the
    // encryption settings.
    makeBitmap(image, 20, 10, 24, 1, 3);
    std::string pdf = path("enc" + std::to_string(++file) + ".pdf");
    host::SaveRequestRecords records(test::widen(pdf), &image.bitmap);
    records.setPasswords("opensesame", "master");
    records.setEncryption(c.method);
    records.setPermissions(c.permissions);
    ASSERT_EQ(save(records), 1);
    // In "%PDF-1.x" the minor version digit is the byte at index 7.
    EXPECT_EQ(test::readWholeFile(pdf)[7], c.version);
    // The method lines are checked for the AES files only: qpdf prints them for encryption with
    // crypt filters, which revisions 2 and 3 do not have.
    const bool rc4 = c.method == SaveEncryption::Rc4With40 || c.method == SaveEncryption::Rc4With128;

    for (const char* password : {"opensesame", "master"}) {
      Output json =
          test::runShell("qpdf --json --json-key=encrypt --password=" + std::string(password) + " '" + pdf + "'");
      ASSERT_EQ(json.status, 0) << json.text;
      EXPECT_NE(json.text.find(c.revision), std::string::npos) << json.text;
      EXPECT_NE(json.text.find(c.bits), std::string::npos) << json.text;
      // The comma closes the number; without it an expected -4 would also be found in a value such
      // as -44.
      EXPECT_NE(json.text.find(std::string("\"P\": ") + c.p + ","), std::string::npos) << json.text;
      const bool owner = std::string(password) == "master";
      // It is not enough that a password opens the file: qpdf must recognise it in its own role,
      // user or owner.
      EXPECT_NE(json.text.find(owner ? "\"ownerpasswordmatched\": true" : "\"userpasswordmatched\": true"),
                std::string::npos)
          << json.text;
      Output shown = test::runShell("qpdf --show-encryption --password=" + std::string(password) + " '" + pdf + "'");
      EXPECT_EQ(shown.status, 0) << shown.text;
      // Index 5 of a text such as "R": 6, counted with its quotes, is the digit. This holds while
      // revisions have one digit.
      EXPECT_NE(shown.text.find(std::string("R = ") + c.revision[5]), std::string::npos) << shown.text;
      if (!rc4) {
        EXPECT_NE(shown.text.find(std::string("stream encryption method: ") + c.methodLine), std::string::npos)
            << shown.text;
        EXPECT_NE(shown.text.find(std::string("string encryption method: ") + c.methodLine), std::string::npos)
            << shown.text;
      }
      // The line end closes the number here, as the comma does in the JSON text.
      EXPECT_NE(shown.text.find(std::string("P = ") + c.p + "\n"), std::string::npos) << shown.text;
      EXPECT_NE(shown.text.find(owner ? "Supplied password is owner password" : "Supplied password is user password"),
                std::string::npos)
          << shown.text;
    }
    Output wrong = qpdfCheck(pdf, "guess");
    EXPECT_NE(wrong.status, 0);
    EXPECT_NE(wrong.text.find("invalid password"), std::string::npos) << wrong.text;
    EXPECT_NE(qpdfCheck(pdf).status, 0);  // the empty user password is not it either
  }
}

// The 128-bit flag is a Boolean to every host there is: 0, 1 and whatever
// else a host may take for true keep the RC4 files they had, byte for byte,
// through a section added later; only the two AES values mean AES.  The
// digests are of the files the writer made before it knew AES (the same
// image, passwords and permissions through the command line of that build).
TEST_F(SaveRequest, TodaysFlagValuesKeepTheirRc4Files) {
  Bitmap pattern;
  makeBitmap(pattern, 19, 7, 24, 1, 11);
  // The image goes through a PPM file and back, so the record saved below carries what the image
  // reader sets, as it does for a page saved from the command line.
  const std::string image = path("page.ppm");
  std::string error;
  ASSERT_TRUE(host::writeImageFile(image, pattern.bitmap, &error)) << error;
  Bitmap page;
  ASSERT_TRUE(host::readImageFile(image, &page.bitmap, &error)) << error;

  // Saves the page twice into one file under the given flag and returns the bytes. The passwords,
  // permissions and text form stay fixed, so the flag is the only thing that can change the
  // result.
  auto saveWith = [&](std::int32_t flag, const std::string& name) {
    const std::string pdf = path(name);
    // The order matters: target 0 starts the file afresh, even where an earlier flag left one of
    // the same name, and -1 then adds the second section to it.
    for (std::int32_t target : {0, -1}) {
      host::SaveRequestRecords records(test::widen(pdf), &page.bitmap);
      records.setText(SaveText::Binary);
      records.setPasswords("user", "owner");
      records.setPermissions(0x404);
      records.setPage(target);
      // The field is written straight into the record, since most of these values have no name in
      // SaveEncryption that setEncryption could take.
      records.request().set<FilterSaveParams::use128>(flag);
      // Not a fatal assertion, because those can stand only in functions that return void, and
      // this lambda returns the bytes.
      EXPECT_EQ(save(records), 1) << flag;
    }
    return test::readWholeFile(pdf);
  };
  auto digest = [](const std::vector<std::uint8_t>& bytes) {
    std::uint8_t out[Md5Context::kDigestSize];
    Md5Context::digest(bytes.data(), bytes.size(), out);
    return test::hex(out, sizeof out);
  };
  const std::vector<std::uint8_t> rc4With40 = saveWith(0, "flag0.pdf");
  const std::vector<std::uint8_t> rc4With128 = saveWith(1, "flag1.pdf");
  EXPECT_EQ(digest(rc4With40), "92373353e410979624b3242426f80d23");
  EXPECT_EQ(digest(rc4With128), "90c60b94d90895898d45306f95a6aef5");
  // Besides the extremes, the list holds values one away from the AES constants, so a range or
  // mask test in place of an exact comparison would show up.
  for (std::int32_t flag : {2, -1, INT32_MIN, INT32_MAX, 0x100, FilterSaveParams::kUse128Aes128 - 1,
                            FilterSaveParams::kUse128Aes128 + 1, FilterSaveParams::kUse128Aes256 + 1, 0x04534541}) {
    EXPECT_TRUE(saveWith(flag, "flag.pdf") == rc4With128) << flag;
  }
  for (std::int32_t flag : {FilterSaveParams::kUse128Aes128, FilterSaveParams::kUse128Aes256}) {
    const std::vector<std::uint8_t> aes = saveWith(flag, "aes.pdf");
    EXPECT_EQ(aes[7], flag == FilterSaveParams::kUse128Aes128 ? '6' : '7') << flag;
  }
}

TEST_F(SaveRequest, SaveFlagsGoBackIntoTheRecord) {
  // A 24-bit LZW save sets kSaveFlagCompressedColor before the image is
  // prepared, and the host's record keeps it whatever the save's result.
  Bitmap image;
  makeBitmap(image, 8, 8, 24, 1, 1);
  host::SaveRequestRecords records(test::widen(path("lzw.pdf")), &image.bitmap);
  records.setFormat(kSavePdfLzw, 24);
  // A bit that is already set beforehand shows that the module adds its flag to the field and does
  // not overwrite the host's value.
  records.request().set<FilterSaveParams::saveFlags>(0x2);
  save(records);
  EXPECT_EQ(records.request().get<FilterSaveParams::saveFlags>(), 0x2 | kSaveFlagCompressedColor);
}

// Each bad request must give its own result code and leave nothing at the target path. The cases
// can share one path because none of them may create it.
TEST_F(SaveRequest, RefusalsLeaveNoFileBehind) {
  Bitmap image;
  makeBitmap(image, 8, 8, 8, 1, 1);
  struct Case {
    std::int32_t format, bits;
    std::int32_t expected;
  };
  const Case cases[] = {
      {kSavePdf, 16, -13},      // no such depth
      {200, 8, -13},            // no such format
      {kSavePdf, 24, -13},      // the kit's prepareImage: not the bitmap's depth
      {kSavePdfFaxG4, 8, -13},  // fax needs 1 bit
  };
  for (const auto& c : cases) {
    std::string pdf = path("refused.pdf");
    host::SaveRequestRecords records(test::widen(pdf), &image.bitmap);
    records.setFormat(c.format, c.bits);
    EXPECT_EQ(save(records), c.expected) << c.format << " " << c.bits;
    // The command exits with 1 when the path does not exist, so this expects that no file is
    // there.
    EXPECT_EQ(test::runShell("test -e '" + pdf + "'").status, 1) << c.format << " " << c.bits;
  }
  // Here the request itself is valid and only the target cannot be created, which has a code of
  // its own, -14 instead of -13.
  host::SaveRequestRecords unwritable(test::widen(path("no/such/folder/out.pdf")), &image.bitmap);
  EXPECT_EQ(save(unwritable), -14);
}

// Sends the same kind of request through the export of the loaded library instead of the function
// linked into this test.
TEST_F(SaveRequest, ThroughTheModuleEntry) {
  host::ModuleLoader module;
  ASSERT_TRUE(module.load(test::binPath("libpdffilter.so"))) << module.error();
  Bitmap image;
  makeBitmap(image, 16, 4, 4, 0, 2);
  std::string pdf = path("entry.pdf");
  host::SaveRequestRecords records(test::widen(pdf), &image.bitmap);
  EXPECT_EQ(module.save()(records.request().data()), 1);
  std::vector<std::uint8_t> bytes = test::readWholeFile(pdf);
  // The file must begin with the 1.2 header followed directly by the writer's tag, and the two
  // together fill the signature size.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + OwnFileLayout::kSignatureSize),
            std::string(OwnFileLayout::kHeader12) + OwnFileLayout::kWriterTag);
  // A null record is answered with the refusal code for a bad request.
  EXPECT_EQ(module.save()(nullptr), -13);
}

// ---- the save command ------------------------------------------------------

class SaveCommand : public SaveRequest {
 protected:
  // Within these tests this hides the free function of the same name and runs the command line
  // program instead. The arguments go to a shell as they are, so callers quote their paths.
  Output save(const std::string& arguments) {
    return test::runShell("'" + test::binPath("pdffilter") + "' save " + arguments);
  }

  std::string writeImage(const std::string& name, const HostBitmap& bitmap) {
    std::string file = path(name);
    std::string error;
    // Not fatal, because the function returns a value; if writing fails, the path is still
    // returned and the command then fails on it.
    EXPECT_TRUE(host::writeImageFile(file, bitmap, &error)) << error;
    return file;
  }
};

TEST_F(SaveCommand, SavesImagesAtTheirOwnDepth) {
  REQUIRE_PROGRAM("gs");
  struct Case {
    const char* name;
    int bits;
    const char* options;
  };
  const Case cases[] = {
      {"palette.png", 4, "--text ascii85"},
      {"gray.pgm", 8, "--text hex"},
      {"bilevel.pbm", 1, ""},  // PBM keeps white at 0: inverted on the way
      {"colour.ppm", 24, "--user-password u --owner-password o --128"},
  };
  for (const auto& c : cases) {
    Bitmap image;
    makeBitmap(image, 41, 17, c.bits, 1, 5);
    // PGM stores gray levels and no palette, so the random colours are replaced by a ramp in which
    // index and level are the same.
    if (c.bits == 8) {
      for (int i = 0; i < 256; ++i) setColor(image.bitmap, i, i, i, i);
    }
    std::string input = writeImage(c.name, image.bitmap);
    // The file is read back because the command sees only what the format kept. The page is later
    // compared with this image and not with the one generated above.
    Bitmap reread;
    std::string error;
    ASSERT_TRUE(host::readImageFile(input, &reread.bitmap, &error)) << error;
    ASSERT_EQ(reread.bitmap.bitsPerPixel, c.bits) << c.name;

    std::string pdf = path(std::string(c.name) + ".pdf");
    Output out = save("'" + input + "' -o '" + pdf + "' " + c.options);
    ASSERT_EQ(out.status, 0) << c.name << ": " << out.text;
    // Only the 24-bit row sets passwords, so the depth decides whether the renderer needs one.
    EXPECT_EQ(renderDifference(pdf, reread.bitmap, c.bits == 24 ? "u" : ""), 0) << c.name;
  }
}

TEST_F(SaveCommand, DepthChanges) {
  REQUIRE_PROGRAM("gs");
  Bitmap gray;
  makeBitmap(gray, 30, 12, 8, 1, 8);
  for (int i = 0; i < 256; ++i) setColor(gray.bitmap, i, i, i, i);
  std::string grayFile = writeImage("gray.pgm", gray.bitmap);

  // Gray to 1 bit: a threshold at the middle level.
  std::string pdf = path("threshold.pdf");
  Output out = save("'" + grayFile + "' --bits 1 -o '" + pdf + "'");
  ASSERT_EQ(out.status, 0) << out.text;
  EXPECT_NE(fileText(pdf).find("/ColorSpace [/DeviceGray]"), std::string::npos);
  Bitmap threshold;
  // The expected picture is built as a 24-bit image, so that it does not depend on how the program
  // orders a 1-bit palette.
  ASSERT_TRUE(hostBitmapCreate(&threshold.bitmap, 30, 12, 24, 1));
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 30; ++x) {
      unsigned char rgb[3];
      host::pixelColor(gray.bitmap, x, y, rgb);
      // Row order 1 keeps the top row first, so y can index the stored lines directly; with order
      // 0 the expected picture would be upside down.
      std::uint8_t* p = threshold.bitmap.pixels + y * threshold.bitmap.bytesPerLine + 3 * x;
      // Level 127 becomes black and 128 white. One channel is enough, since the ramp made all
      // three equal.
      p[0] = p[1] = p[2] = rgb[0] >= 128 ? 255 : 0;
    }
  }
  EXPECT_EQ(renderDifference(pdf, threshold.bitmap), 0);

  // Palette to colour and to a deeper palette keep every colour.
  Bitmap palette;
  makeBitmap(palette, 30, 12, 2, 1, 9);
  std::string paletteFile = writeImage("palette.png", palette.bitmap);
  for (const char* bits : {"24", "8"}) {
    pdf = path(std::string("deeper") + bits + ".pdf");
    out = save("'" + paletteFile + "' --bits " + bits + " -o '" + pdf + "'");
    ASSERT_EQ(out.status, 0) << out.text;
    // Both results have 8 bits per component, so the colour space tells them apart: direct RGB for
    // 24 bits, an indexed palette for 8. The search text spans several entries and therefore also
    // fixes their order and the object number of the length.
    EXPECT_NE(fileText(pdf).find(std::string("/BitsPerComponent ") +
                                 (bits[0] == '2' ? "8\n/Length 8 0 R\n/ColorSpace /DeviceRGB"
                                                 : "8\n/Length 8 0 R\n/ColorSpace [ /Indexed")),
              std::string::npos);
    EXPECT_EQ(renderDifference(pdf, palette.bitmap), 0) << bits;
  }

  // Anything else is refused with a message.
  Bitmap colour;
  makeBitmap(colour, 4, 4, 24, 1, 1);
  std::string colourFile = writeImage("colour.ppm", colour.bitmap);
  // Reducing colours is refused both from 24 bits to a palette and, below, from a 2-bit palette to
  // 1 bit.
  out = save("'" + colourFile + "' --bits 8 -o '" + path("no.pdf") + "'");
  EXPECT_NE(out.status, 0);
  EXPECT_NE(out.text.find("cannot turn a 24-bit image into 8 bits"), std::string::npos) << out.text;
  out = save("'" + paletteFile + "' --bits 1 -o '" + path("no.pdf") + "'");
  EXPECT_NE(out.status, 0);
  EXPECT_NE(out.text.find("cannot turn"), std::string::npos) << out.text;
}

TEST_F(SaveCommand, OptionsReachTheFile) {
  Bitmap image;
  makeBitmap(image, 600, 300, 1, 1, 4);
  std::string input = writeImage("page.pbm", image.bitmap);  // PBM: no resolution
  std::string pdf = path("sized.pdf");
  Output out = save("'" + input + "' -o '" + pdf + "' --dpi 300,150 --size-from-dpi --text hex");
  ASSERT_EQ(out.status, 0) << out.text;
  std::string text = fileText(pdf);
  // 600 pixels at 300 dpi are 2 inches, and 300 pixels at 150 dpi are 2 inches as well, so both
  // sides measure 144 points. Swapped resolutions would give 288 by 72.
  EXPECT_NE(text.find("/MediaBox [ 0 0 144 144 ]"), std::string::npos);
  EXPECT_NE(text.find("/ASCIIHexDecode"), std::string::npos);

  // A condition instead of a skip, because the checks before and after this block do not need
  // qpdf.
  if (haveProgram("qpdf")) {
    // A password alone encrypts with AES-256; --encrypt names the others.
    for (const auto& [option, revision] :
         {std::pair{"", "6"}, std::pair{" --encrypt aes-128", "4"}, std::pair{" --encrypt rc4-128", "3"},
          std::pair{" --128", "3"}, std::pair{" --encrypt rc4-40", "2"}}) {
      // The rounds share one name, so from the second on the file exists already and --force is
      // given to write over it.
      pdf = path("rights.pdf");
      out = save("'" + input + "' -o '" + pdf + "' --force --owner-password o --permissions 0xF3C" + option);
      ASSERT_EQ(out.status, 0) << out.text;
      // No password is passed: with only an owner password set, the empty user password opens the
      // file.
      Output json = test::runShell("qpdf --json --json-key=encrypt '" + pdf + "'");
      EXPECT_NE(json.text.find("\"P\": -4"), std::string::npos) << option << json.text;
      EXPECT_NE(json.text.find(std::string("\"R\": ") + revision), std::string::npos) << option << json.text;
    }
    // The short option means RC4 with 128 bits and contradicts the named method, so the command
    // must refuse the pair; below, it must refuse a method name it does not know.
    EXPECT_NE(save("'" + input + "' -o '" + pdf + "' --force --owner-password o --128 --encrypt aes-256").status, 0);
    EXPECT_NE(save("'" + input + "' -o '" + pdf + "' --force --owner-password o --encrypt des").status, 0);
  }

  // Failures: the module's result code and its meaning, and a non-zero
  // exit; what the command line finds itself, without a code.
  out = save("'" + input + "' -o '" + path("sized.pdf") + "' --page 9 --replace");
  EXPECT_NE(out.status, 0);
  EXPECT_NE(out.text.find("there is no page 9 to replace (result -13)"), std::string::npos) << out.text;
  out = save("'" + input + "' -o '" + path("missing/out.pdf") + "'");
  EXPECT_NE(out.status, 0);
  EXPECT_NE(out.text.find("the folder " + path("missing") + " does not exist"), std::string::npos) << out.text;
  EXPECT_EQ(out.text.find("(result"), std::string::npos) << out.text;
  EXPECT_NE(save("'" + input + "' --text morse -o x.pdf").status, 0);
  EXPECT_NE(save("'" + path("absent.png") + "' -o '" + path("x.pdf") + "'").status, 0);
}

}  // namespace
}  // namespace pdffilter
