// The password check, through documents encrypted by qpdf.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "crypto/Md5.h"
#include "crypto/PasswordPadding.h"
#include "crypto/Rc4.h"
#include "pdfread/PasswordCheck.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

std::unique_ptr<PdfString> text(const char* t) { return std::unique_ptr<PdfString>(t ? new PdfString(t) : nullptr); }

bool opensAt(const std::string& path, const char* owner, const char* user, std::int32_t rights, std::int32_t revision) {
  auto ownerText = text(owner);
  auto userText = text(user);
  PdfDocument document(new PdfString(path.c_str()), ownerText.get(), userText.get(), rights, revision);
  EXPECT_TRUE(document.encrypted()) << path;
  return document.ok();
}

bool opens(const char* file, const char* owner, const char* user, std::int32_t rights = -1, std::int32_t revision = 0) {
  return opensAt(test::fixturePath(std::string("pdf/") + file), owner, user, rights, revision);
}

TEST(PasswordCheck, OwnerAndUserPasswordsOfBothRevisions) {
  struct Case {
    const char* file;
    const char* owner;
    const char* user;
    std::int32_t rights, revision;
    bool opens;
  } cases[] = {
      {"tree-r2.pdf", "owner", nullptr, -1, 0, true},
      {"tree-r2.pdf", nullptr, "user", -1, 0, true},
      {"tree-r2.pdf", "user", nullptr, -1, 0, false},
      {"tree-r2.pdf", "wrong", "wrong", -1, 0, false},
      {"tree-r3.pdf", "owner", "wrong", -1, 0, true},
      {"tree-r3.pdf", "wrong", "user", -1, 0, true},
      {"tree-r3.pdf", nullptr, nullptr, -1, 0, false},
      {"tree-r2-open.pdf", nullptr, nullptr, -1, 0, true},
      {"tree-r3-open.pdf", nullptr, nullptr, 1, 0, true},
      // With the rights flag a user password needs the modify permission;
      // the owner password does not.
      {"tree-r2.pdf", nullptr, "user", 1, 0, true},
      {"tree-r2-nomodify.pdf", nullptr, "user", 1, 0, false},
      {"tree-r2-nomodify.pdf", nullptr, "user", 0, 0, true},
      {"tree-r2-nomodify.pdf", "owner", nullptr, 1, 0, true},
      {"tree-r3-nomodify.pdf", nullptr, "user", 1, 0, false},
      {"tree-r3-nomodify.pdf", "owner", "user", 1, 0, true},
      // A required revision must be the file's.
      {"tree-r2.pdf", "owner", "user", -1, 3, false},
      {"tree-r2.pdf", "owner", "user", -1, 2, true},
      {"tree-r3.pdf", nullptr, "user", -1, 3, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opens(c.file, c.owner, c.user, c.rights, c.revision), c.opens)
        << c.file << " owner=" << (c.owner ? c.owner : "-") << " user=" << (c.user ? c.user : "-")
        << " rights=" << c.rights << " revision=" << c.revision;
    EXPECT_EQ(openTablesOnThisThread(), 0);
  }
}

// Revision 3 lets a user password change the document when P allows either
// modification (0x8) or assembly (0x400); revision 2 knows only 0x8.  Each
// file is encrypted by qpdf with the permissions its case holds back.
TEST(PasswordCheck, RightsMaskOfEachRevision) {
  struct Case {
    const char* qpdfOptions;
    std::int32_t bits;  // P & 0x408, as qpdf reports it
    bool opens;
  } cases[] = {
      {"128 --use-aes=n --modify=assembly", 0x400, true},
      {"128 --use-aes=n --assemble=n", 0x8, true},
      {"128 --use-aes=n --modify=none", 0, false},
      {"40 --modify=n", 0x400, false},
  };
  test::ScratchFolder files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qpdfOptions);
    std::string path = files.file("rights.pdf");
    ASSERT_EQ(
        test::runShell("qpdf --object-streams=disable --allow-weak-crypto --encrypt user owner " +
                       std::string(c.qpdfOptions) + " -- '" + test::fixturePath("pdf/tree.pdf") + "' '" + path + "'")
            .status,
        0);
    std::string shown = test::runShell("qpdf --show-encryption --password=owner '" + path + "'").text;
    std::size_t at = shown.find("P = ");
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_EQ(std::stoi(shown.substr(at + 4)) & 0x408, c.bits);
    EXPECT_EQ(opensAt(path, nullptr, "user", 1, 0), c.opens);
    // Without the rights flag, or with the owner password, it always opens.
    EXPECT_TRUE(opensAt(path, nullptr, "user", 0, 0));
    EXPECT_TRUE(opensAt(path, "owner", nullptr, 1, 0));
  }
}

// O and U for a revision-2 file with the given passwords, made the way the
// writer's side of the handler makes them.
struct Revision2 {
  std::uint8_t o[32], u[32];
  Revision2(const std::string& owner, const std::string& user, std::int32_t p, const std::string& id) {
    std::uint8_t paddedOwner[32], paddedUser[32], key[16];
    padPassword(reinterpret_cast<const std::uint8_t*>(owner.data()), owner.size(), paddedOwner);
    padPassword(reinterpret_cast<const std::uint8_t*>(user.data()), user.size(), paddedUser);
    Md5Context::digest(paddedOwner, 32, key);
    Rc4State(key, 5).process(paddedUser, o, 32);
    Md5Context md5;
    std::uint8_t pb[4] = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                          static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)};
    md5.update(paddedUser, 32);
    md5.update(o, 32);
    md5.update(pb, 4);
    md5.update(id.data(), id.size());
    md5.finish(key);
    Rc4State(key, 5).process(kPasswordPadding, u, 32);
  }
};

TEST(PasswordCheck, PasswordsAreCutToThirtyTwoBytesAndIdsOfAnyLengthCount) {
  std::string longUser(40, 'p');
  for (const std::string& id : {std::string("0123456789abcdef"), std::string("x"), std::string(50, '\0')}) {
    Revision2 r(std::string("own"), longUser, -4, id);
    PdfString idString(id.data(), static_cast<std::int32_t>(id.size()));
    PasswordCheck check{r.o, r.u, -4, &idString, 2, 5};
    PdfString cut(longUser.substr(0, 32).c_str());
    PdfString full(longUser.c_str());
    PdfString shorter(longUser.substr(0, 31).c_str());
    EXPECT_TRUE(check.accepts(nullptr, &full, -1, 0));
    EXPECT_TRUE(check.accepts(nullptr, &cut, -1, 0));
    EXPECT_FALSE(check.accepts(nullptr, &shorter, -1, 0));
    PdfString owner("own");
    EXPECT_TRUE(check.accepts(&owner, nullptr, 1, 0));
    PdfString otherId("y");
    PasswordCheck wrongId{r.o, r.u, -4, &otherId, 2, 5};
    EXPECT_FALSE(wrongId.accepts(nullptr, &full, -1, 0));
  }
}

TEST(PasswordCheck, ThirtyOneBytesAreFollowedByTheFirstPaddingByte) {
  std::string user(31, 'q');
  Revision2 r("o", user + static_cast<char>(kPasswordPadding[0]), 0, "id");
  PdfString id("id");
  PasswordCheck check{r.o, r.u, 0, &id, 2, 5};
  PdfString given(user.c_str());
  EXPECT_TRUE(check.accepts(nullptr, &given, -1, 0));
}

TEST(PasswordCheck, KeyLengthsThatNoDigestCanSupplyAreRefused) {
  Revision2 r("o", "", -1, "id");
  PdfString id("id");
  for (std::int32_t n : {0, -1, 17, 32}) {
    PasswordCheck check{r.o, r.u, -1, &id, 3, n};
    EXPECT_FALSE(check.accepts(nullptr, nullptr, -1, 0)) << n;
  }
  // Revision 2 always uses 5 bytes, whatever the Length says.
  PasswordCheck r2{r.o, r.u, -1, &id, 2, 32};
  EXPECT_TRUE(r2.accepts(nullptr, nullptr, -1, 0));
}

}  // namespace
}  // namespace pdffilter
