#include "pdfread/PasswordCheck.h"

#include <algorithm>
#include <cstring>

#include "crypto/Aes.h"
#include "crypto/Md5.h"
#include "crypto/PasswordHash.h"
#include "crypto/PasswordPadding.h"
#include "crypto/Rc4.h"
#include "pdfread/PdfString.h"

namespace pdffilter {

namespace {

constexpr std::size_t kBlock = 32;

void pad(const PdfString* password, std::uint8_t out[kBlock]) {
  if (password == nullptr) {
    padPassword(nullptr, 0, out);
  } else {
    padPassword(password->bytes(), static_cast<std::size_t>(password->length()), out);
  }
}

// RC4 XORs a keystream over the data, so the same call encrypts and decrypts, here in place. The
// cipher state is built anew for each call because the keystream has to start from its beginning.
void rc4(const std::uint8_t* key, std::size_t keySize, std::uint8_t block[kBlock]) {
  Rc4State cipher(key, keySize);
  cipher.process(block, block, kBlock);
}

// The twenty rounds of revision 3, keys XORed with 19 down to 0.
void rc4Rounds(const std::uint8_t* key, std::size_t keySize, std::uint8_t block[kBlock]) {
  // Holds 16 bytes, so keySize must not exceed that; accepts checks keyLength before any call gets
  // here. In the last round i is 0 and the key is used unchanged.
  std::uint8_t roundKey[Md5Context::kDigestSize];
  for (int i = 19; i >= 0; --i) {
    for (std::size_t k = 0; k < keySize; ++k) roundKey[k] = static_cast<std::uint8_t>(key[k] ^ i);
    rc4(roundKey, keySize, block);
  }
}

// Revisions 5 and 6: the password as the hash sees it, at most 127 bytes.
struct ModernPassword {
  const std::uint8_t* bytes;
  std::size_t size;
};

ModernPassword modernPassword(const PdfString* password) {
  if (password == nullptr) return {nullptr, 0};
  // A password of 200 bytes counts with its first 127; the limit also bounds the round buffers in
  // modernHash.
  auto size = static_cast<std::size_t>(std::min(password->length(), PasswordCheck::kModernPasswordLimit));
  return {password->bytes(), size};
}

constexpr std::size_t kHashSize = kPasswordHashSize;
constexpr std::size_t kSaltSize = kPasswordSaltSize;

void modernHash(std::int32_t revision, const ModernPassword& password, const std::uint8_t* salt,
                const std::uint8_t* extra, std::uint8_t out[kHashSize]) {
  passwordHash(revision, password.bytes, password.size, salt, extra, out);
}

// The file key: the encrypted copy (OE or UE) decrypted with the hash.
void unwrapKey(const std::uint8_t hash[kHashSize], const std::uint8_t* wrapped, FileKey* key) {
  // A caller that wants just the yes or no passes no key. Otherwise size is set after the
  // decryption has succeeded.
  if (key == nullptr) return;
  const std::uint8_t iv[16] = {};
  AesKey cipher(hash, kHashSize);
  if (aesCbcDecrypt(cipher, iv, wrapped, PasswordCheck::kModernKeySize, key->bytes)) {
    key->size = PasswordCheck::kModernKeySize;
  }
}

}  // namespace

// Derives the file key from the padded password, O, P and the ID, then tests it by decrypting a
// copy of U. Revision 2 must get the padding string back, the others the MD5 of the padding string
// and the ID. id0 must not be null.
bool PasswordCheck::userPasswordMatches(const std::uint8_t padded[kBlock], std::int32_t keySize,
                                        FileKey* fileKey) const {
  std::uint8_t key[Md5Context::kDigestSize];
  // P enters as four bytes, lowest first, whatever the machine's byte order: -44, or 0xFFFFFFD4,
  // gives D4 FF FF FF.
  std::uint8_t p[4] = {static_cast<std::uint8_t>(permissions), static_cast<std::uint8_t>(permissions >> 8),
                       static_cast<std::uint8_t>(permissions >> 16), static_cast<std::uint8_t>(permissions >> 24)};
  Md5Context md5;
  md5.update(padded, kBlock);
  md5.update(owner, kBlock);
  md5.update(p, 4);
  md5.update(id0->bytes(), static_cast<std::size_t>(id0->length()));
  if (revision == 4 && !encryptMetadata) {
    const std::uint8_t clearMetadata[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    md5.update(clearMetadata, 4);
  }
  md5.finish(key);

  std::uint8_t block[kBlock];
  std::memcpy(block, user, kBlock);
  bool matches = false;
  std::size_t n = 5;
  if (revision == 2) {
    rc4(key, n, block);
    matches = std::memcmp(block, kPasswordPadding, kBlock) == 0;
  } else {
    n = static_cast<std::size_t>(keySize);
    // Rehashes just the n bytes that make up the key, so a 5-byte key feeds 5 of the 16 digest
    // bytes into each pass.
    for (int i = 0; i < 50; ++i) Md5Context::digest(key, n, key);
    rc4Rounds(key, n, block);
    std::uint8_t expected[Md5Context::kDigestSize];
    // The context is used a second time, which needs finish to have left it ready for a new
    // message.
    md5.update(kPasswordPadding, kBlock);
    md5.update(id0->bytes(), static_cast<std::size_t>(id0->length()));
    md5.finish(expected);
    // Compares 16 bytes, the length of the digest; the rest of U carries no information in these
    // revisions.
    matches = std::memcmp(block, expected, sizeof expected) == 0;
  }
  if (matches && fileKey != nullptr) {
    std::memcpy(fileKey->bytes, key, n);
    fileKey->size = static_cast<std::int32_t>(n);
  }
  return matches;
}

bool PasswordCheck::acceptsModern(const PdfString* ownerPassword, const PdfString* userPassword,
                                  std::int32_t rightsFlag, FileKey* key) const {
  if (ownerKey == nullptr || userKey == nullptr) return false;
  std::uint8_t hash[kHashSize];
  // O and U: a 32-byte hash, an 8-byte validation salt, an 8-byte key salt.
  const ModernPassword asOwner = modernPassword(ownerPassword);
  // The validation salt at offset 32 serves to test the password. The key salt at offset 40 then
  // gives a different hash, the one that decrypts the file key.
  modernHash(revision, asOwner, owner + kHashSize, user, hash);
  if (std::memcmp(hash, owner, kHashSize) == 0) {
    modernHash(revision, asOwner, owner + kHashSize + kSaltSize, user, hash);
    unwrapKey(hash, ownerKey, key);
    return true;
  }
  // Either bit of 0x408 is enough. The owner has returned above, so the permissions bind the user
  // password alone.
  if (rightsFlag == 1 && (permissions & 0x408) == 0) return false;
  const ModernPassword asUser = modernPassword(userPassword);
  modernHash(revision, asUser, user + kHashSize, nullptr, hash);
  if (std::memcmp(hash, user, kHashSize) != 0) return false;
  modernHash(revision, asUser, user + kHashSize + kSaltSize, nullptr, hash);
  unwrapKey(hash, userKey, key);
  return true;
}

bool PasswordCheck::accepts(const PdfString* ownerPassword, const PdfString* userPassword, std::int32_t rightsFlag,
                            std::int32_t requiredRevision, FileKey* key) const {
  if (requiredRevision > 0 && requiredRevision != revision) return false;
  if (revision == 5 || revision == 6) return acceptsModern(ownerPassword, userPassword, rightsFlag, key);
  // The digests give 16 bytes and a key schedule needs one at least.
  if (revision != 2 && (keyLength < 1 || keyLength > static_cast<std::int32_t>(Md5Context::kDigestSize))) return false;

  std::uint8_t padded[kBlock];
  pad(ownerPassword, padded);
  std::uint8_t hash[Md5Context::kDigestSize];
  Md5Context::digest(padded, kBlock, hash);
  std::uint8_t candidate[kBlock];
  std::memcpy(candidate, owner, kBlock);
  if (revision == 2) {
    rc4(hash, 5, candidate);
  } else {
    // These passes hash all 16 bytes, unlike those in userPasswordMatches, which take the first n;
    // the key is cut to keyLength afterwards.
    for (int i = 0; i < 50; ++i) Md5Context::digest(hash, sizeof hash, hash);
    rc4Rounds(hash, static_cast<std::size_t>(keyLength), candidate);
  }
  // The owner password needs no test of its own: a wrong one turns O into noise, which then fails
  // as a user password.
  if (userPasswordMatches(candidate, keyLength, key)) return true;

  if (rightsFlag == 1) {
    std::int32_t modify = revision == 2 ? 0x8 : 0x408;
    if ((permissions & modify) == 0) return false;
  }
  pad(userPassword, padded);
  return userPasswordMatches(padded, keyLength, key);
}

}  // namespace pdffilter
