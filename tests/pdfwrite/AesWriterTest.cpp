// The AES security handlers of the writer: the values of the encryption
// dictionary against the reader's password check, the streams' IVs and
// padding against openssl, and the new files and sections of AES files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "pdfread/PasswordCheck.h"
#include "pdfread/PdfString.h"
#include "pdfwrite/IncrementalHarness.h"
#include "pdfwrite/PageDeletion.h"
#include "pdfwrite/PasswordPreparation.h"
#include "pdfwrite/SaveDocument.h"
#include "pdfwrite/SecurityHandler.h"
#include "support/HexText.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using test::hex;
using test::SaveHarness;

bool haveProgram(const char* name) { return test::runShell(std::string("command -v ") + name).status == 0; }

// Whether the reader's check takes the password as the owner's or the
// user's, and the file key it finds.
struct Opened {
  bool accepted = false;
  std::string key;
};

Opened openWith(const SecurityHandler& s, const char* owner, const char* user) {
  const bool modern = s.method == EncryptionMethod::Aes256;
  PdfString id0(s.identifier, SecurityHandler::kIdentifierSize);
  PasswordCheck check{s.ownerValue,
                      s.userValue,
                      s.permissions,
                      &id0,
                      modern ? 6 : 4,
                      s.keyLength,
                      modern ? s.ownerKey : nullptr,
                      modern ? s.userKey : nullptr,
                      true};
  PdfString ownerText(owner != nullptr ? owner : ""), userText(user != nullptr ? user : "");
  FileKey key;
  Opened opened;
  opened.accepted =
      check.accepts(owner != nullptr ? &ownerText : nullptr, user != nullptr ? &userText : nullptr, 0, 0, &key);
  opened.key = hex(key.bytes, static_cast<std::size_t>(key.size));
  return opened;
}

TEST(AesSecurity, EitherPasswordFindsTheFileKeyAndNoOtherDoes) {
  for (EncryptionMethod method : {EncryptionMethod::Aes128, EncryptionMethod::Aes256}) {
    SCOPED_TRACE(method == EncryptionMethod::Aes128 ? "AES-128" : "AES-256");
    SecurityHandler s;
    ASSERT_EQ(setUpAesSecurity(s, "user", "owner", method, -3904), 1);
    EXPECT_TRUE(s.encrypting);
    const std::size_t keySize = method == EncryptionMethod::Aes128 ? 16 : 32;
    EXPECT_EQ(s.keyLength, static_cast<std::int32_t>(keySize));
    const std::string fileKey = hex(s.fileKey, keySize);
    for (auto [owner, user] : {std::pair<const char*, const char*>{"owner", nullptr}, {nullptr, "user"}}) {
      const Opened opened = openWith(s, owner, user);
      EXPECT_TRUE(opened.accepted) << (owner != nullptr ? owner : user);
      EXPECT_EQ(opened.key, fileKey);
    }
    EXPECT_FALSE(openWith(s, "user", "owner!").accepted);
    EXPECT_FALSE(openWith(s, nullptr, nullptr).accepted);

    // Revision 6's values made later, as a save makes them beside its
    // image: none before, the same kind after.
    SecurityHandler later;
    ASSERT_EQ(setUpAesSecurity(later, "user", "owner", method, -3904, true), 1);
    if (method == EncryptionMethod::Aes256) {
      EXPECT_TRUE(later.pendingValues.pending);
      EXPECT_FALSE(openWith(later, "owner", nullptr).accepted);
      makeModernValues(later);
      EXPECT_FALSE(later.pendingValues.pending);
    }
    for (auto [owner, user] : {std::pair<const char*, const char*>{"owner", nullptr}, {nullptr, "user"}}) {
      const Opened opened = openWith(later, owner, user);
      EXPECT_TRUE(opened.accepted) << (owner != nullptr ? owner : user);
      EXPECT_EQ(opened.key, hex(later.fileKey, keySize));
    }
    EXPECT_FALSE(openWith(later, "user", "owner!").accepted);

    // An owner password alone: the user's is empty.
    SecurityHandler ownerOnly;
    ASSERT_EQ(setUpAesSecurity(ownerOnly, nullptr, "owner", method, -3904), 1);
    EXPECT_TRUE(openWith(ownerOnly, nullptr, nullptr).accepted);
    EXPECT_TRUE(openWith(ownerOnly, "owner", nullptr).accepted);

    // Every file its own identifier; revision 6 also its own key and salts.
    SecurityHandler again;
    ASSERT_EQ(setUpAesSecurity(again, "user", "owner", method, -3904), 1);
    EXPECT_NE(hex(again.identifier, 16), hex(s.identifier, 16));
    if (method == EncryptionMethod::Aes256) {
      EXPECT_NE(hex(again.fileKey, 32), fileKey);
      EXPECT_NE(hex(again.userValue, 48), hex(s.userValue, 48));
    }
  }
}

TEST(AesSecurity, PermsNamesThePermissionsUnderTheFileKey) {
  SecurityHandler s;
  ASSERT_EQ(setUpAesSecurity(s, "user", "owner", EncryptionMethod::Aes256, -3904), 1);
  EXPECT_TRUE(permsValueMatches(s.fileKey, s.perms, -3904));
  EXPECT_FALSE(permsValueMatches(s.fileKey, s.perms, -3900));
  // Decrypted independently: P little-endian, four 0xFF, "T", "adb".
  if (haveProgram("openssl")) {
    test::ScratchFolder folder;
    test::writeWholeFile(folder.file("perms"), std::vector<std::uint8_t>(s.perms, s.perms + 16));
    const auto run = test::runShell("(openssl enc -d -aes-256-ecb -nopad -K " + hex(s.fileKey, 32) + " -in '" +
                                    folder.file("perms") + "' | od -An -tx1 -N12 | tr -d ' \\n')");
    ASSERT_EQ(run.status, 0) << run.text;
    EXPECT_EQ(run.text, "c0f0ffffffffffff54616462");
  }
}

TEST(AesSecurity, Aes256PasswordsArePreparedAsUtf8) {
  struct Case {
    const char* in;
    const char* out;  // null: refused
  };
  const Case cases[] = {
    {"plain ascii", "plain ascii"},
#if !defined(_WIN32)
    {"\x07"
     "ctl",
     "\x07"
     "ctl"},                          // ASCII is taken as it is
    {"caf\xC3\xA9", "caf\xC3\xA9"},   // the system code page is UTF-8 here
    {"cafe\xCC\x81", "caf\xC3\xA9"},  // composed by SASLprep
    {"a\xC2\xA0z", "a z"},            // a no-break space is a space
    {"\xEF\xAC\x81x", "fix"},         // the ligature's compatibility form
    {"x\xEE\x80\x80", nullptr},       // private use
    {"\xD8\xA7"
     "1",
     nullptr},  // right to left, then a digit
#endif
  };
  for (const auto& c : cases) {
    char out[kPreparedPasswordSize];
    const bool prepared = preparePasswordForAes256(c.in, out);
    EXPECT_EQ(prepared, c.out != nullptr) << c.in;
    if (prepared && c.out != nullptr) {
      EXPECT_STREQ(out, c.out);
    }
  }
  // Cut to 127 bytes.
  char out[kPreparedPasswordSize];
  ASSERT_TRUE(preparePasswordForAes256(std::string(200, 'p').c_str(), out));
  EXPECT_EQ(std::string(out), std::string(127, 'p'));
#if !defined(_WIN32)
  // (Text outside ASCII is in the system code page, UTF-8 here; the Windows
  // code pages' conversions are the platform's.)
  ASSERT_TRUE(preparePasswordForAes256(("e\xCC\x81" + std::string(130, 'q')).c_str(), out));
  EXPECT_EQ(std::string(out), "\xC3\xA9" + std::string(125, 'q'));
#endif
}

// A stream's stored data: the IV, then the data padded to whole blocks
// under CBC, however the writer cuts it; openssl takes it apart.
TEST(AesStreamSink, StoresIvThenPaddedChainForEveryCut) {
  if (!haveProgram("openssl")) GTEST_SKIP() << "openssl is not installed";
  std::mt19937 random(7);
  const std::uint8_t key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  test::ScratchFolder folder;
  for (std::size_t keySize : {16u, 32u}) {
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 100u, 70000u, 200001u}) {
      std::vector<std::uint8_t> data(size);
      for (auto& b : data) b = static_cast<std::uint8_t>(random());
      std::int64_t counted = 0;
      const std::string stored = test::captureStream([&](StreamSink& plain) {
        StreamSink sink(plain.output(), key, keySize);
        for (std::size_t at = 0; at < size;) {
          const std::size_t piece = std::min<std::size_t>(size - at, random() % 40000);
          ASSERT_EQ(sink.write(data.data() + at, static_cast<std::uint32_t>(piece)), 1);
          at += piece;
        }
        ASSERT_EQ(sink.finish(), 1);
        counted = sink.count();
      });
      SCOPED_TRACE(std::to_string(keySize) + "-byte key, " + std::to_string(size) + " bytes");
      ASSERT_EQ(stored.size(), 16 + (size / 16 + 1) * 16);
      EXPECT_EQ(counted, static_cast<std::int64_t>(stored.size()));
      test::writeWholeFile(folder.file("cipher"), std::vector<std::uint8_t>(stored.begin() + 16, stored.end()));
      const auto run =
          test::runShell("openssl enc -d -aes-" + std::to_string(keySize * 8) + "-cbc -K " + hex(key, keySize) +
                         " -iv " + hex(reinterpret_cast<const std::uint8_t*>(stored.data()), 16) + " -in '" +
                         folder.file("cipher") + "' -out '" + folder.file("plain") + "'");
      ASSERT_EQ(run.status, 0) << run.text;
      EXPECT_TRUE(test::readWholeFile(folder.file("plain")) == data);
    }
  }
}

std::string ivOf(const std::string& file, std::int32_t object) { return test::streamData(file, object).substr(0, 16); }

std::string idLine(const std::string& file) {
  const std::size_t at = file.rfind("/ID[");
  return at == std::string::npos ? std::string() : file.substr(at, file.find(']', at) - at + 1);
}

TEST(AesNewFile, HeaderCatalogIdentifierAndIvsOfEachSave) {
  const test::TestImage image = test::makeImage(9, 5, 24, 4);
  struct Case {
    std::int32_t flag;
    const char* header;
    bool extensions;
  };
  for (const Case& c : {Case{FilterSaveParams::kUse128Aes128, "%PDF-1.6\n", false},
                        Case{FilterSaveParams::kUse128Aes256, "%PDF-1.7\n", true}}) {
    std::string files[2];
    for (std::string& file : files) {
      SaveHarness save(image);
      save.setText(TextEncoding::Binary);
      save.setPasswords("user", "owner");
      save.record().use128 = c.flag;
      ASSERT_EQ(save.save(), 1);
      file = save.file();
    }
    for (const std::string& file : files) {
      EXPECT_EQ(file.substr(0, 9), c.header);
      EXPECT_EQ(test::objectText(file, 2).find("/Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> >>") !=
                    std::string::npos,
                c.extensions);
      // Both identifiers the same random one.
      const std::string id = idLine(file);
      ASSERT_EQ(id.size(), 4 + 2 * 34 + 1) << id;
      EXPECT_EQ(id.substr(4, 34), id.substr(38, 34));
      // The content stream's 26 bytes of text: an IV and two blocks.
      EXPECT_EQ(test::streamData(file, 6).size(), 16u + 32u);
      EXPECT_NE(test::objectText(file, 7).find("\n48\n"), std::string::npos);
      // Object 1's empty string: an IV and one block, in hex.
      EXPECT_NE(test::objectText(file, 1).find("/Producer <"), std::string::npos);
    }
    EXPECT_NE(idLine(files[0]), idLine(files[1]));
    for (std::int32_t stream : {6, 8, 10}) EXPECT_NE(ivOf(files[0], stream), ivOf(files[1], stream)) << stream;
    EXPECT_NE(test::objectText(files[0], 1), test::objectText(files[1], 1));
  }
}

// Sets a request's passwords with a 128-bit flag value of its own.
void request(SaveHarness& save, const char* user, const char* owner, std::int32_t flag, std::int32_t permissions) {
  save.setPasswords(user, owner, false, permissions);
  save.record().use128 = flag;
}

// Every kind of section on an AES file keeps its method, key, /P and
// identifiers: qpdf reads every page's image back, the streams' IVs are
// new, and a deletion (which has no key) writes object 1's string again.
TEST(AesSections, EveryKindKeepsTheFilesMethodAndKey) {
  if (!haveProgram("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  for (std::int32_t flag : {FilterSaveParams::kUse128Aes128, FilterSaveParams::kUse128Aes256}) {
    SCOPED_TRACE(flag);
    SaveHarness save(test::makeImage(6, 4, 8, 5));
    save.setText(TextEncoding::Binary);
    request(save, "user", "owner", flag, 0x408);
    ASSERT_EQ(save.save(), 1);
    const std::string made = save.file();
    const std::string id = idLine(made);

    // Either password alone, in either field; an RC4 request for this file
    // would change its method and is refused, an AES request for the other
    // AES method takes this file's.
    request(save, nullptr, "owner", flag, 0);
    save.record().pageNumber = -1;
    ASSERT_EQ(save.save(), 1);
    const std::int32_t other =
        flag == FilterSaveParams::kUse128Aes128 ? FilterSaveParams::kUse128Aes256 : FilterSaveParams::kUse128Aes128;
    request(save, "user", nullptr, other, 0x408);
    save.record().pageNumber = 1;
    save.record().optionFlags = kOptionInsertBefore;
    ASSERT_EQ(save.save(), 1);
    request(save, "owner", nullptr, flag, 0);
    save.record().pageNumber = 2;
    save.record().optionFlags = kOptionReplacePage;
    ASSERT_EQ(save.save(), 1);
    const std::string beforeRefusal = save.file();
    for (std::int32_t rc4 : {0, 1}) {
      request(save, "user", "owner", rc4, 0x408);
      save.record().pageNumber = -1;
      save.record().optionFlags = 0;
      EXPECT_EQ(save.save(), -722) << rc4;
      EXPECT_EQ(save.file(), beforeRefusal);
    }
    request(save, "guess", nullptr, flag, 0x408);
    EXPECT_EQ(save.save(), -722);
    const std::string beforeDeletion = save.file();
    ASSERT_EQ(deletePage(test::widen(save.path()).c_str(), 1), 1);
    const std::string file = save.file();

    EXPECT_EQ(file.substr(0, 9), made.substr(0, 9));
    const std::string deletion = test::sectionAfter(file, beforeDeletion);
    EXPECT_EQ(idLine(deletion), id);
    EXPECT_EQ(idLine(beforeDeletion), id);
    const std::size_t producer = deletion.find("/Producer <");
    ASSERT_NE(producer, std::string::npos) << deletion;
    EXPECT_NE(beforeDeletion.rfind(deletion.substr(producer, 76)), std::string::npos);

    for (const char* password : {"user", "owner"}) {
      EXPECT_EQ(test::qpdfProblems(save.path(), password), "") << password;
      const auto shown =
          test::runShell("qpdf --show-encryption --password=" + std::string(password) + " '" + save.path() + "'");
      EXPECT_NE(shown.text.find(flag == FilterSaveParams::kUse128Aes128 ? "R = 4" : "R = 6"), std::string::npos)
          << shown.text;
      EXPECT_NE(shown.text.find("P = -2872"), std::string::npos) << shown.text;
      EXPECT_NE(shown.text.find(flag == FilterSaveParams::kUse128Aes128 ? "stream encryption method: AESv2"
                                                                        : "stream encryption method: AESv3"),
                std::string::npos)
          << shown.text;
    }
    const std::vector<test::QpdfPage> pages = test::qpdfPages(save.path(), "owner");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(test::qpdfPageCount(save.path(), "user"), 2);
  }
}

// A file's /P changed by hand no longer matches its /Perms: no section is
// added to it.
TEST(AesSections, PermsThatNoLongerMatchRefuseTheSection) {
  SaveHarness save(test::makeImage(3, 3, 8));
  request(save, "user", "owner", FilterSaveParams::kUse128Aes256, 0);
  ASSERT_EQ(save.save(), 1);
  std::string file = save.file();
  const std::size_t at = file.find("/P -3904 ");
  ASSERT_NE(at, std::string::npos);
  file.replace(at, 9, "/P -3900 ");
  test::writeWholeFile(save.path(), test::bytesOf(file));
  save.record().pageNumber = -1;
  EXPECT_EQ(save.save(), -728);
  EXPECT_EQ(save.file(), file);
}

// Revision 6 passwords outside ASCII are SASLprep'd UTF-8: the composed
// and the decomposed form are one password, which qpdf takes as UTF-8.
TEST(AesSections, PasswordsOutsideAsciiArePreparedAlike) {
#if defined(_WIN32)
  GTEST_SKIP() << "the passwords below are UTF-8, the system code page only on POSIX";
#endif
  SaveHarness save(test::makeImage(3, 3, 8));
  request(save, "caf\xC3\xA9",
          "\xC3\x9F"
          "ber",
          FilterSaveParams::kUse128Aes256, 0x408);
  ASSERT_EQ(save.save(), 1);
  request(save, "cafe\xCC\x81", nullptr, FilterSaveParams::kUse128Aes256, 0);
  save.record().pageNumber = -1;
  ASSERT_EQ(save.save(), 1);
  request(save, "cafe", nullptr, FilterSaveParams::kUse128Aes256, 0);
  EXPECT_EQ(save.save(), -722);
  if (haveProgram("qpdf")) {
    EXPECT_EQ(test::qpdfPageCount(save.path(), "caf\xC3\xA9"), 2);
    EXPECT_EQ(test::qpdfPageCount(save.path(),
                                  "\xC3\x9F"
                                  "ber"),
              2);
  }
  // Text SASLprep refuses is no password.
  SaveHarness refused(test::makeImage(3, 3, 8));
  request(refused, "x\xEE\x80\x80", nullptr, FilterSaveParams::kUse128Aes256, 0);
  EXPECT_EQ(refused.save(), -13);
  EXPECT_FALSE(refused.fileExists());
}

// An AES request on an RC4 file is the RC4 request of the file's revision:
// the same bytes.
TEST(AesSections, AnAesRequestOnAnRc4FileKeepsRc4) {
  for (bool use128 : {false, true}) {
    std::string files[2];
    for (int i = 0; i < 2; ++i) {
      SaveHarness save(test::makeImage(4, 4, 8, 9));
      save.setPasswords("user", "owner", use128, 0x8);
      ASSERT_EQ(save.save(), 1);
      if (i == 1) save.record().use128 = FilterSaveParams::kUse128Aes256;
      save.record().pageNumber = -1;
      ASSERT_EQ(save.save(), 1);
      files[i] = save.file();
    }
    EXPECT_EQ(files[0], files[1]) << use128;
  }
}

}  // namespace
}  // namespace pdffilter
