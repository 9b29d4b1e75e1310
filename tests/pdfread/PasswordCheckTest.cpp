// The password check, through documents encrypted by qpdf.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/Md5.h"
#include "crypto/PasswordPadding.h"
#include "crypto/Rc4.h"
#include "pdfread/PasswordCheck.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "support/HexText.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

// A null text stays a null pointer, which stands for a password that was not given.
std::unique_ptr<PdfString> text(const char* t) { return std::unique_ptr<PdfString>(t ? new PdfString(t) : nullptr); }

// The texts are declared before the document and so outlive it. A refused password must still
// leave the document marked as encrypted, which tells a refusal from a file that was not
// recognised as encrypted.
bool opensAt(const std::string& path, const char* owner, const char* user, std::int32_t rights, std::int32_t revision) {
  auto ownerText = text(owner);
  auto userText = text(user);
  PdfDocument document(new PdfString(path.c_str()), ownerText.get(), userText.get(), rights, revision);
  EXPECT_TRUE(document.encrypted()) << path;
  return document.ok();
}

// The defaults ask for nothing beyond a password: rights -1 does not look at the permissions, and
// revision 0 takes either revision.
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
    // Each case overwrites the same rights.pdf. The passwords are "user" and "owner", in the order
    // qpdf expects, and qpdf wants the weak-crypto option before it writes RC4.
    ASSERT_EQ(
        test::runShell("qpdf --object-streams=disable --allow-weak-crypto --encrypt user owner " +
                       std::string(c.qpdfOptions) + " -- '" + test::fixturePath("pdf/tree.pdf") + "' '" + path + "'")
            .status,
        0);
    std::string shown = test::runShell("qpdf --show-encryption --password=owner '" + path + "'").text;
    std::size_t at = shown.find("P = ");
    ASSERT_NE(at, std::string::npos) << shown;
    // This confirms that qpdf set the bits the case relies on, so a failure below points to the
    // reader. The number is signed: -1028 is 0xFFFFFBFC, and masking it with 0x408 leaves 0x8.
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
    // The key buffer holds a whole 16-byte MD5 digest, though just its first 5 bytes are used as
    // the RC4 key.
    std::uint8_t paddedOwner[32], paddedUser[32], key[16];
    padPassword(reinterpret_cast<const std::uint8_t*>(owner.data()), owner.size(), paddedOwner);
    padPassword(reinterpret_cast<const std::uint8_t*>(user.data()), user.size(), paddedUser);
    Md5Context::digest(paddedOwner, 32, key);
    // O is the padded user password encrypted under the owner key. RC4 with the same key undoes
    // itself, so the owner password can bring the user password back.
    Rc4State(key, 5).process(paddedUser, o, 32);
    Md5Context md5;
    // P is hashed as four bytes, lowest first: -4 becomes FC FF FF FF.
    std::uint8_t pb[4] = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                          static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)};
    // The order of these updates is part of the result; the check must hash the same pieces in the
    // same order to reach the same key.
    md5.update(paddedUser, 32);
    md5.update(o, 32);
    md5.update(pb, 4);
    md5.update(id.data(), id.size());
    md5.finish(key);
    // U is the fixed padding encrypted under the file key, so a password is proved by making the
    // same 32 bytes again. The fresh state restarts the key stream.
    Rc4State(key, 5).process(kPasswordPadding, u, 32);
  }
};

TEST(PasswordCheck, PasswordsAreCutToThirtyTwoBytesAndIdsOfAnyLengthCount) {
  std::string longUser(40, 'p');
  for (const std::string& id : {std::string("0123456789abcdef"), std::string("x"), std::string(50, '\0')}) {
    Revision2 r(std::string("own"), longUser, -4, id);
    // The length is passed explicitly because the id of 50 zero bytes would otherwise end at its
    // first byte.
    PdfString idString(id.data(), static_cast<std::int32_t>(id.size()));
    PasswordCheck check{r.o, r.u, -4, &idString, 2, 5};
    PdfString cut(longUser.substr(0, 32).c_str());
    PdfString full(longUser.c_str());
    // With 31 letters the last of the 32 places is filled by a padding byte instead of a "p",
    // which gives another key.
    PdfString shorter(longUser.substr(0, 31).c_str());
    EXPECT_TRUE(check.accepts(nullptr, &full, -1, 0));
    EXPECT_TRUE(check.accepts(nullptr, &cut, -1, 0));
    EXPECT_FALSE(check.accepts(nullptr, &shorter, -1, 0));
    PdfString owner("own");
    EXPECT_TRUE(check.accepts(&owner, nullptr, 1, 0));
    // None of the three ids is "y", so the right password must fail once the id differs.
    PdfString otherId("y");
    PasswordCheck wrongId{r.o, r.u, -4, &otherId, 2, 5};
    EXPECT_FALSE(wrongId.accepts(nullptr, &full, -1, 0));
  }
}

TEST(PasswordCheck, ThirtyOneBytesAreFollowedByTheFirstPaddingByte) {
  std::string user(31, 'q');
  // The file's password spells out the padding byte as its 32nd character, so padding the 31 given
  // characters must yield the same 32 bytes.
  Revision2 r("o", user + static_cast<char>(kPasswordPadding[0]), 0, "id");
  PdfString id("id");
  PasswordCheck check{r.o, r.u, 0, &id, 2, 5};
  PdfString given(user.c_str());
  EXPECT_TRUE(check.accepts(nullptr, &given, -1, 0));
}

std::vector<std::uint8_t> unhex(const char* digits) {
  std::vector<std::uint8_t> out;
  for (const char* d = digits; d[0] != '\0' && d[1] != '\0'; d += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(d, 2), nullptr, 16)));
  }
  return out;
}

// n letters of the alphabet over and over, starting at `first`.
std::string letters(char first, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(first + i % 26);
  return out;
}

// Encryption dictionaries written by qpdf 11.3 (`qpdf --encrypt USER owner 256` of tree.pdf, with
// --force-R5, or 128 --use-aes=y --cleartext-metadata) and the file key it reports for them
// (--show-encryption-key), taken as values so that the quick loop holds every derivation.  The
// revision-6 file with "user" was chosen among qpdf's random salts for both hashes of the user
// password to stop at round 64, the first round that may stop.
TEST(PasswordCheck, KeysOfTheAesHandlersAgreeWithQpdf) {
  const std::string user127 = letters('a', 127), user48 = letters('A', 48);
  struct Case {
    const char* what;
    std::int32_t revision;
    std::string user;
    const char *o, *u, *oe, *ue;
    const char* id0;
    bool encryptMetadata;
    const char* key;
  } cases[] = {
      {"revision 6, hashes ending at round 64", 6, "user",
       "c0762a32d3995503095ddf2ad17e0de76e0f817617efa0e27910d1e19626d409a74f07f23165aed1afeada36dd43c8de",
       "e5b1d8ac390388adc1afa91bcb55accf528f467d2c0310d3c0f31ad94fd0afb162685b967f1fd7fbb36a501f0d72b113",
       "bcdf463e873410bbf6b2ffe52b375b99e489d9b6a16d765635691878625e0e4e",
       "6a9483098a287b43e274628ea89746caf309aaf2116d35747efd2ea3f715c198", "", true,
       "1cf25207b8aa895ac9e3bcd1e034172cbd0fd0665e8fccff059ce2fc30f648ea"},
      {"revision 6, a password of the longest length", 6, user127,
       "0d8f2bee4c963a746280acc40a77a41086380414efcbf5cd0548edf823ccb29926c3a5012674150c3ddd4cad0d4ab200",
       "68582e72c24560331de8e57e1a11375b569403255d312a7c654ed29b58c8149ba5811d522b7e21a303bf06bcafa6eb79",
       "4bf20244a17882d154993ce797d3cc0cb07f8055012867c23f3fcd64f0fe3e10",
       "e153f5dd773188e4d07c24631c07df41aef26cf086104b062ffbc9f7787cc345", "", true,
       "ffa3add0a995a03b6be05b1bc63cd1d71f8cea51a27653b1b49314864433f4f9"},
      {"revision 5, a password of 48 bytes", 5, user48,
       "287fd59177601113cdfc2e7aaa5a7eb0d1b451271feea2da99e5ced62a837c7a484bd4ba7c29bff45408b6d3b6a6c2ce",
       "183ef769db51c0d96d1da959d131669049c6b3f1213b79c3c0fd50ffab157c906c7c70f6bb9d86a80861d92b3a394dfa",
       "20cff0858b9b9fc14dcf1841e593a2c0d0b4f984f0b926308f1d947761dd3095",
       "204656f3609b1fdcdebc2f21aaac3f9abb780d099dc900100d0f5cf97e76bb46", "", true,
       "3f338d185095a1b33ca259f9e885890378634017be02254323af90764faf5e5f"},
      {"revision 4, metadata in the clear", 4, "user",
       "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671",
       "a0996682a24c71f9250df40bac078e9c0122456a91bae5134273a6db134c87c4", "", "", "deb607d09b37aa1f92bbfdc8767fcd9e",
       false, "8a3c45b56a3d78cacef421c4ab8ebb77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> o = unhex(c.o), u = unhex(c.u), oe = unhex(c.oe), ue = unhex(c.ue);
    const std::vector<std::uint8_t> id = unhex(c.id0);
    PdfString id0(reinterpret_cast<const char*>(id.data()), static_cast<std::int32_t>(id.size()));
    PasswordCheck check{o.data(), u.data(), -4, &id0, c.revision, 16};
    if (c.revision >= 5) {
      check.ownerKey = oe.data();
      check.userKey = ue.data();
    }
    check.encryptMetadata = c.encryptMetadata;
    const PdfString user(c.user.data(), static_cast<std::int32_t>(c.user.size()));
    const PdfString owner("owner");
    const PdfString wrong(c.user.data(), static_cast<std::int32_t>(c.user.size() - 1));
    for (const auto& [ownerPassword, userPassword] :
         {std::pair{&owner, static_cast<const PdfString*>(nullptr)}, std::pair{&wrong, &user}}) {
      FileKey key;
      EXPECT_TRUE(check.accepts(ownerPassword, userPassword, -1, 0, &key))
          << (ownerPassword == &owner ? "owner" : "user");
      EXPECT_EQ(test::hex(key.bytes, static_cast<std::size_t>(key.size)), c.key);
    }
    EXPECT_FALSE(check.accepts(&wrong, &wrong, -1, 0));
    // The metadata flag enters revision 4's key: the same strings with the other flag are another file's.
    if (c.revision == 4) {
      check.encryptMetadata = !c.encryptMetadata;
      EXPECT_FALSE(check.accepts(&owner, &user, -1, 0));
    }
  }
}

TEST(PasswordCheck, KeyLengthsThatNoDigestCanSupplyAreRefused) {
  Revision2 r("o", "", -1, "id");
  PdfString id("id");
  // An MD5 digest has 16 bytes, so 17 and 32 would reach past its end, while 0 and -1 leave no key
  // at all.
  for (std::int32_t n : {0, -1, 17, 32}) {
    PasswordCheck check{r.o, r.u, -1, &id, 3, n};
    EXPECT_FALSE(check.accepts(nullptr, nullptr, -1, 0)) << n;
  }
  // Revision 2 always uses 5 bytes, whatever the Length says.
  PasswordCheck r2{r.o, r.u, -1, &id, 2, 32};
  // With no password given, the empty user password is tried, and this file was made with one.
  EXPECT_TRUE(r2.accepts(nullptr, nullptr, -1, 0));
}

}  // namespace
}  // namespace pdffilter
