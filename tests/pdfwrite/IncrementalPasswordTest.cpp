// Pages added to encrypted files: the password check through the document
// reader, the trailer that keeps the file encrypted, the key the new
// streams are encrypted with, and the requests refused before anything is
// written because they would leave the file unreadable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "host/kernel/HostKernelControl.h"
#include "pdfwrite/IncrementalHarness.h"
#include "pdfwrite/NewFileLayout.h"
#include "pdfwrite/SaveDocument.h"
#include "pdfwrite/SecurityHandler.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using test::SaveHarness;

struct Passwords {
  const char* user;
  const char* owner;
  bool use128;
  std::int32_t permissions;
};

// The password qpdf opens the file with: the owner's when there is one.
std::string openingPassword(const Passwords& p) { return p.owner != nullptr ? p.owner : p.user; }

std::string identifierLine(const char* lineEnd) {
  char digits[33];
  fileIdentifierDigits(digits);
  return std::string("/ID[<") + digits + "><00000000000000000000000000000000>]" + lineEnd;
}

// The image object's stored bytes decrypted with the key the passwords give.
std::vector<std::uint8_t> decryptedImage(const std::string& file, std::int32_t object, const Passwords& p) {
  SecurityHandler security;
  setUpSecurity(security, p.user, p.owner, p.use128, p.permissions | kAlwaysPermitted);
  const std::string data = test::streamData(file, object);
  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  encryptObjectData(security, object, 0, bytes.data(), bytes.size());
  return bytes;
}

TEST(IncrementalPasswords, EncryptedFilesTakePagesWithTheirOwnPasswords) {
  const Passwords cases[] = {
      {"user", "owner", false, 0},    {"user", "owner", true, 0},
      {nullptr, "owner", true, 0},    {"only", nullptr, false, 0x8},  // a user password needs the right to modify
      {"only", nullptr, true, 0x400},                                 // revision 3 also takes the form-filling right
  };
  for (const Passwords& p : cases) {
    test::TestImage image = test::makeImage(5, 4, 8, 3);
    SaveHarness save(image);
    save.setText(TextEncoding::Binary);
    save.setPasswords(p.user, p.owner, p.use128, p.permissions);
    test::saveFileWithPages(save, 2);
    save.record().pageNumber = 1;
    save.record().optionFlags = kOptionInsertBefore;
    ASSERT_EQ(save.save(), 1);
    const std::string added = save.file();
    save.record().optionFlags = kOptionReplacePage;
    save.record().pageNumber = 2;
    ASSERT_EQ(save.save(), 1);
    const std::string file = save.file();

    EXPECT_EQ(file.substr(0, 8), p.use128 ? "%PDF-1.4" : "%PDF-1.2");
    // Adding sections: carriage returns; the replacing one keeps line feeds.
    EXPECT_NE(added.find("/Root 2 0 R \r/Encrypt 4 0 R\r" + identifierLine("\r") + "/Prev "), std::string::npos);
    EXPECT_NE(file.find("/Prev " + std::to_string(test::startxrefOf(added)) + "\r/Encrypt 4 0 R\n" +
                        identifierLine("\n") + ">>\rstartxref\r"),
              std::string::npos);
    // Groups at 5 (the new file), 12, 19 (inserted) and 26 (the replacement).
    for (std::int32_t image : {15, 22, 29}) {
      EXPECT_EQ(decryptedImage(file, image, p), save.image().rows) << image;
    }
    const std::string password = openingPassword(p);
    EXPECT_EQ(test::qpdfProblems(save.path(), password), "") << password;
    const std::vector<test::QpdfPage> pages = test::qpdfPages(save.path(), password);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].image, 22);  // inserted before page 1
    EXPECT_EQ(pages[1].image, 29);  // page 2 (object 5) replaced
    EXPECT_EQ(pages[2].image, 15);
  }
}

// A file the host manages by a bare name is checked through the host's
// file, as the info request reads it, and no copy is left behind.
TEST(IncrementalPasswords, AHostManagedEncryptedFileTakesAPage) {
  SaveHarness made(test::makeImage(5, 4, 8, 3));
  made.setText(TextEncoding::Binary);
  made.setPasswords("user", "owner", true, 0);
  test::saveFileWithPages(made, 2);
  const std::string before = made.file();

  SaveHarness save(test::makeImage(5, 4, 8, 3));
  test::ScratchTempFolder temp;
  test::HostManagedFile managed(u"locked.pdf", test::bytesOf(before));
  save.setText(TextEncoding::Binary);
  save.setTarget("locked.pdf");
  save.record().pageNumber = -1;
  save.setPasswords("user", "owner", true, 0);
  ASSERT_EQ(save.save(), 1);
  save.setPasswords("user", "wrong", true, 0);
  EXPECT_EQ(save.save(), -722);
  for (const std::string& left : test::folderEntries(temp.path())) ADD_FAILURE() << "left behind: " << left;

  test::OpenHostFile file(managed.name());
  std::string now(1 << 20, '\0');
  const std::int32_t count = HostFileRead(file.handle(), now.data(), static_cast<std::int32_t>(now.size()));
  ASSERT_GT(count, static_cast<std::int32_t>(before.size()));
  now.resize(static_cast<std::size_t>(count));
  const std::string copy = made.folder() + "/copy.pdf";
  test::writeWholeFile(copy, test::bytesOf(now));
  EXPECT_EQ(test::qpdfProblems(copy, "owner"), "");
  EXPECT_EQ(test::qpdfPages(copy, "owner").size(), 3u);
}

TEST(IncrementalPasswords, RequestsTheFileCannotTakeAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    Passwords made;
    Passwords request;
    std::int32_t expected;
  };
  const Passwords none{nullptr, nullptr, false, 0};
  const Case cases[] = {
      {"wrong password", {"user", "owner", false, 0}, {"user2", "owner2", false, 0}, -722},
      {"no password for an encrypted file", {"user", "owner", false, 0}, none, -722},
      {"passwords for a plain file", none, {"user", "owner", false, 0}, -13},
      {"128-bit file, 40-bit request", {"user", "owner", true, 0}, {"user", "owner", false, 0}, -722},
      {"40-bit file, 128-bit request", {"user", "owner", false, 0}, {"user", "owner", true, 0}, -722},
      // Opening passwords whose other values give another key.
      {"the owner password left out", {"user", "owner", false, 0x8}, {"user", nullptr, false, 0x8}, -722},
      {"other permissions", {"user", "owner", true, 0x4}, {"user", "owner", true, 0x8}, -722},
      {"user password without the right to modify", {"user", "owner", false, 0}, {"user", nullptr, false, 0}, -722},
  };
  for (const Case& c : cases) {
    SaveHarness save(test::makeImage(3, 3, 8));
    save.setPasswords(c.made.user, c.made.owner, c.made.use128, c.made.permissions);
    ASSERT_EQ(save.save(), 1) << c.what;
    const std::string before = save.file();
    save.setPasswords(c.request.user, c.request.owner, c.request.use128, c.request.permissions);
    save.record().pageNumber = -1;
    const std::int32_t open = hostKernelOpenFiles();
    EXPECT_EQ(save.save(), c.expected) << c.what;
    EXPECT_EQ(hostKernelOpenFiles(), open) << c.what;
    EXPECT_EQ(save.log().released, 2) << c.what;
    EXPECT_EQ(save.file(), before) << c.what;
  }
}

TEST(IncrementalPasswords, NamesOutsideAsciiReachTheReader) {
  for (const char* name : {"/d\xc3\xa9j\xc3\xa0.pdf", "/\xe9\xa1\xb5\xe9\x9d\xa2.pdf"}) {
    SaveHarness save(test::makeImage(3, 3, 8));
    save.setTarget(save.folder() + name);
    save.setPasswords("user", "owner", true, 0);
    test::saveFileWithPages(save, 3);
    EXPECT_EQ(test::qpdfPageCount(save.path(), "owner"), 3) << name;
  }
}

}  // namespace
}  // namespace pdffilter
