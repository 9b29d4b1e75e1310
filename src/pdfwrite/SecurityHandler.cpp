/*
 * Turns passwords and a permission value into the O, U and key material of an encrypted PDF, then
 * derives object keys from it and prints the encryption dictionary. One of the two setup functions
 * fills a SecurityHandler first; the functions after them read that shared record, apart from
 * makeModernValues, which completes it. RC4 and AES-128 take the MD5 route, where the file key
 * comes out of the password, while AES-256 draws a random file key and wraps it under password
 * hashes. The dictionary comes last, since it prints values that the earlier steps must have made.
 */
#include "pdfwrite/SecurityHandler.h"

#include <cstring>

#include "base/OwnFileLayout.h"
#include "base/Result.h"
#include "crypto/Aes.h"
#include "crypto/Md5.h"
#include "crypto/PasswordHash.h"
#include "crypto/PasswordPadding.h"
#include "pdfwrite/NewFileLayout.h"
#include "pdfwrite/WriterOutput.h"
#include "platform/RandomSource.h"

namespace pdffilter {

// setUpSecurity copies these bytes into the handler before any hashing, so changing one changes
// the file key of each RC4 save.
const std::uint8_t SecurityHandler::kFileIdentifier[kIdentifierSize] = {0x5b, 0x2e, 0x91, 0xc4, 0x07, 0x6a, 0xd3, 0x18,
                                                                        0xe2, 0x4f, 0xb0, 0x39, 0x7c, 0x85, 0x1d, 0xa6};

namespace {

void padText(const char* password, std::uint8_t out[kPaddedPasswordSize]) {
  // A null password counts as zero bytes, the same as an empty one, and strlen is not reached with
  // null.
  padPassword(reinterpret_cast<const std::uint8_t*>(password), password == nullptr ? 0 : std::strlen(password), out);
}

// Revision 3 strengthens a digest by 50 more rounds over its key bytes.
void strengthen(std::uint8_t digest[Md5Context::kDigestSize], std::size_t keyLength) {
  // Each round hashes only the first keyLength bytes but overwrites the whole digest, which is
  // both input and output.
  for (int round = 0; round < 50; ++round) Md5Context::digest(digest, keyLength, digest);
}

// Revision 3 encrypts 19 more times, the i-th time with every key byte
// XORed with i.
void encryptRounds(const std::uint8_t* key, std::size_t keyLength, std::uint8_t* data, std::size_t size) {
  // Holds at most a 16-byte key. Each round starts again from the caller's key, not from the last
  // round key: a byte 0x5A becomes 0x5B in round 1 and 0x59 in round 3. The caller has already
  // done the pass with the unchanged key, which is why i starts at 1.
  std::uint8_t roundKey[16];
  for (int i = 1; i <= 19; ++i) {
    for (std::size_t k = 0; k < keyLength; ++k) roundKey[k] = static_cast<std::uint8_t>(key[k] ^ i);
    Rc4State(roundKey, keyLength).process(data, data, size);
  }
}

// O, U and the file key of revisions 2 to 4, from the identifier the
// handler holds.
void setUpMd5Values(SecurityHandler& security, const char* userPassword, const char* ownerPassword) {
  // The order below is fixed by what each value takes in: the file key hashes O, and U is
  // encrypted with the file key. The identifier, permissions, use128 and keyLength must be set
  // before the call.
  const bool use128 = security.use128;
  const auto keyLength = static_cast<std::size_t>(security.keyLength);

  std::uint8_t paddedUser[kPaddedPasswordSize];
  std::uint8_t paddedOwner[kPaddedPasswordSize];
  padText(userPassword, paddedUser);
  // Without an owner password the user password takes its place, so O is made in either case.
  padText(ownerPassword != nullptr ? ownerPassword : userPassword, paddedOwner);

  // O: the padded user password under a key from the owner password.
  std::uint8_t digest[Md5Context::kDigestSize];
  Md5Context::digest(paddedOwner, sizeof paddedOwner, digest);
  if (use128) strengthen(digest, keyLength);
  std::memcpy(security.ownerValue, paddedUser, SecurityHandler::kValueSize);
  // Only the first keyLength bytes of the digest serve as the key: 5 of the 16 at 40 bits, all 16
  // at 128 bits.
  Rc4State(digest, keyLength).process(security.ownerValue, security.ownerValue, SecurityHandler::kValueSize);
  if (use128) encryptRounds(digest, keyLength, security.ownerValue, SecurityHandler::kValueSize);

  // The file key.
  std::uint8_t permissionBytes[4];
  auto bits = static_cast<std::uint32_t>(security.permissions);
  // Low byte first, whatever the machine's byte order: -4 is 0xFFFFFFFC and gives FC FF FF FF. The
  // unsigned copy keeps the shifts free of sign extension.
  for (int i = 0; i < 4; ++i) permissionBytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  Md5Context md5;
  // A reader repeats this hash from the password typed and the file's own O, P and identifier, so
  // the order and the lengths must stay as they are, or the password no longer opens the file.
  md5.update(paddedUser, sizeof paddedUser);
  md5.update(security.ownerValue, SecurityHandler::kValueSize);
  md5.update(permissionBytes, sizeof permissionBytes);
  md5.update(security.identifier, SecurityHandler::kIdentifierSize);
  md5.finish(digest);
  if (use128) strengthen(digest, keyLength);
  std::memcpy(security.fileKey, digest, keyLength);

  // U.
  if (!use128) {
    // Revision 2 encrypts the bare padding string, so U depends on the password only through the
    // file key, and all 32 bytes count.
    std::memcpy(security.userValue, kPasswordPadding, SecurityHandler::kValueSize);
    Rc4State(security.fileKey, keyLength).process(security.userValue, security.userValue, SecurityHandler::kValueSize);
    return;
  }
  // The context is used for a second message here, so it relies on finish having left it ready to
  // start over.
  md5.update(kPasswordPadding, kPaddedPasswordSize);
  md5.update(security.identifier, SecurityHandler::kIdentifierSize);
  md5.finish(digest);
  Rc4State(security.fileKey, keyLength).process(digest, digest, sizeof digest);
  encryptRounds(security.fileKey, keyLength, digest, sizeof digest);
  std::memcpy(security.userValue, digest, sizeof digest);
  // Revision 3 yields only 16 meaningful bytes, but the entry is 32 long; zeros fill the rest.
  std::memset(security.userValue + sizeof digest, 0, SecurityHandler::kValueSize - sizeof digest);
}

// Revision 6: a hash of the password with a validation salt, the two salts,
// and the file key wrapped under a hash with the key salt.  extra is the U
// string for the owner's values.
void setUpModernValue(const char* password, const std::uint8_t salts[2 * kPasswordSaltSize], const std::uint8_t* extra,
                      const std::uint8_t fileKey[SecurityHandler::kModernKeySize],
                      std::uint8_t value[SecurityHandler::kModernValueSize],
                      std::uint8_t wrapped[SecurityHandler::kModernKeySize]) {
  // The password goes in without padding, unlike the MD5 route; null becomes a length of zero.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(password);
  const std::size_t size = password == nullptr ? 0 : std::strlen(password);
  passwordHash(6, bytes, size, salts, extra, value);
  // The salts are stored in the clear behind the hash, 32 + 8 + 8 = 48 bytes, because a reader
  // needs them to repeat both hashes.
  std::memcpy(value + kPasswordHashSize, salts, 2 * kPasswordSaltSize);
  std::uint8_t hash[kPasswordHashSize];
  // The second salt gives a hash unrelated to the stored one, so the value in the file doesn't
  // reveal the key that wraps the file key.
  passwordHash(6, bytes, size, salts + kPasswordSaltSize, extra, hash);
  // The standard fixes a zero IV and no padding for this step: the 32-byte key is two whole blocks
  // and stays 32 bytes when wrapped.
  const std::uint8_t noIv[AesKey::kBlockSize] = {};
  (void)aesCbcEncrypt(AesKey(hash, sizeof hash), noIv, fileKey, SecurityHandler::kModernKeySize, wrapped);
}

}  // namespace

EncryptionMethod encryptionMethodOf(std::int32_t use128) {
  switch (use128) {
    case 0: return EncryptionMethod::Rc4With40;
    case kUse128Aes128: return EncryptionMethod::Aes128;
    case kUse128Aes256: return EncryptionMethod::Aes256;
    // Any nonzero flag other than the two AES values means 128-bit RC4, so the host's flag need
    // not be exactly 1.
    default: return EncryptionMethod::Rc4With128;
  }
}

void setUpSecurity(SecurityHandler& security, const char* userPassword, const char* ownerPassword, bool use128,
                   std::int32_t permissions) {
  // Null means absent, while an empty string still encrypts. On this path only the encrypting flag
  // changes, so the other fields keep what they held and must be read only after testing it.
  if (userPassword == nullptr && ownerPassword == nullptr) {
    security.encrypting = false;
    return;
  }
  security.encrypting = true;
  security.use128 = use128;
  security.method = use128 ? EncryptionMethod::Rc4With128 : EncryptionMethod::Rc4With40;
  security.version = use128 ? 2 : 1;
  security.keyLength = use128 ? 16 : 5;
  security.permissions = permissions;
  // Has to come before setUpMd5Values, which hashes the identifier into the file key.
  std::memcpy(security.identifier, SecurityHandler::kFileIdentifier, SecurityHandler::kIdentifierSize);
  setUpMd5Values(security, userPassword, ownerPassword);
}

Result setUpAesSecurity(SecurityHandler& security, const char* userPassword, const char* ownerPassword,
                        EncryptionMethod method, std::int32_t permissions, bool laterValues) {
  // Starting from a blank record also clears idText, earlier keys and pending passwords, and
  // leaves encryption off for the two returns that follow.
  security = SecurityHandler{};
  if (userPassword == nullptr && ownerPassword == nullptr) return kSuccess;
  if (!isAes(method)) return kFailure;
  // Set before the random draws, so after a kFailure from those the flag is already true; callers
  // must go by the result.
  security.encrypting = true;
  security.method = method;
  security.permissions = permissions;
  if (!platform::fillRandom(security.identifier, SecurityHandler::kIdentifierSize)) return kFailure;
  if (method == EncryptionMethod::Aes128) {
    // Revision 4 derives its key as revision 3 does.
    security.use128 = true;
    security.version = 4;
    security.keyLength = 16;
    setUpMd5Values(security, userPassword, ownerPassword);
    return kSuccess;
  }
  security.version = 5;
  security.keyLength = 32;
  // The file key, then the user's and the owner's salts.
  std::uint8_t salts[4 * kPasswordSaltSize];
  // The file key is drawn, not derived, so the passwords only wrap it. Of the 32 salt bytes the
  // first 16 are the user's and the last 16 the owner's, each a validation salt followed by a key
  // salt.
  if (!platform::fillRandom(security.fileKey, SecurityHandler::kModernKeySize) ||
      !platform::fillRandom(salts, sizeof salts)) {
    return kFailure;
  }
  // An absent user password becomes the empty one, and an absent owner password becomes the
  // user's, so both sets of values can be made.
  const char* user = userPassword != nullptr ? userPassword : "";
  const char* owner = ownerPassword != nullptr ? ownerPassword : user;
  SecurityHandler::PendingValues& pending = security.pendingValues;
  static_assert(sizeof pending.salts == sizeof salts);
  // Passwords are cut to 127 bytes by their preparation.
  std::strncpy(pending.user, user, sizeof pending.user - 1);
  // The copy stops at 127 bytes, and the last byte is still zero from the reset above, so the text
  // stays terminated at full length.
  std::strncpy(pending.owner, owner, sizeof pending.owner - 1);
  std::memcpy(pending.salts, salts, sizeof salts);
  pending.pending = true;
  // Needs only the file key and the permissions, so it is ready at once even when the password
  // values are left for later.
  makePermsValue(security, security.perms);
  if (!laterValues) makeModernValues(security);
  return kSuccess;
}

void makeModernValues(SecurityHandler& security) {
  SecurityHandler::PendingValues& pending = security.pendingValues;
  // Makes the call harmless for RC4, AES-128 or values already made, so a caller need not check
  // first.
  if (!pending.pending) return;
  // The user's values come first because the owner's hashes take in the finished 48-byte U;
  // swapped, they would be made over zeros and not match the file.
  setUpModernValue(pending.user, pending.salts, nullptr, security.fileKey, security.userValue, security.userKey);
  setUpModernValue(pending.owner, pending.salts + 2 * kPasswordSaltSize, security.userValue, security.fileKey,
                   security.ownerValue, security.ownerKey);
  // Drops the password copies and clears the flag, so a second call does nothing.
  pending = SecurityHandler::PendingValues{};
}

namespace {

constexpr std::uint8_t kPermsMark[3] = {'a', 'd', 'b'};

}  // namespace

// Builds one 16-byte block: permissions in bytes 0 to 3, 0xFF in 4 to 7, the metadata letter in 8,
// the mark in 9 to 11 and filler in 12 to 15. A single block needs neither IV nor chaining.
// Failing randomness is tolerated for the filler alone.
void makePermsValue(const SecurityHandler& security, std::uint8_t out[SecurityHandler::kPermsSize]) {
  std::uint8_t block[SecurityHandler::kPermsSize];
  const auto bits = static_cast<std::uint32_t>(security.permissions);
  for (int i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  // Widens the permissions to 64 bits with the upper half all ones.
  std::memset(block + 4, 0xFF, 4);
  block[8] = 'T';  // metadata is encrypted too
  std::memcpy(block + 9, kPermsMark, sizeof kPermsMark);
  // The last four bytes carry nothing; random ones reveal nothing either.
  if (!platform::fillRandom(block + 12, 4)) std::memset(block + 12, 0, 4);
  AesKey(security.fileKey, SecurityHandler::kModernKeySize).encryptBlock(block, out);
}

// Undoes makePermsValue and compares only the bytes with meaning: a wrong key shows up as a
// missing mark, changed permissions as a differing low byte. Bytes 4 to 7 and the filler are not
// looked at, and 'F' is accepted although this writer puts 'T'.
bool permsValueMatches(const std::uint8_t* fileKey, const std::uint8_t perms[SecurityHandler::kPermsSize],
                       std::int32_t permissions) {
  std::uint8_t block[SecurityHandler::kPermsSize];
  AesKey(fileKey, SecurityHandler::kModernKeySize).decryptBlock(perms, block);
  const auto bits = static_cast<std::uint32_t>(permissions);
  for (int i = 0; i < 4; ++i) {
    if (block[i] != static_cast<std::uint8_t>(bits >> (8 * i))) return false;
  }
  return std::memcmp(block + 9, kPermsMark, sizeof kPermsMark) == 0 && (block[8] == 'T' || block[8] == 'F');
}

std::size_t objectKey(const SecurityHandler& security, std::int32_t number, std::int32_t generation,
                      std::uint8_t key[16]) {
  const auto keyLength = static_cast<std::size_t>(security.keyLength);
  std::uint8_t tail[5];
  auto n = static_cast<std::uint32_t>(number);
  auto g = static_cast<std::uint32_t>(generation);
  // Three bytes of the number and two of the generation, low byte first: object 300, generation 0
  // gives 2C 01 00 00 00. Higher bits are dropped.
  tail[0] = static_cast<std::uint8_t>(n);
  tail[1] = static_cast<std::uint8_t>(n >> 8);
  tail[2] = static_cast<std::uint8_t>(n >> 16);
  tail[3] = static_cast<std::uint8_t>(g);
  tail[4] = static_cast<std::uint8_t>(g >> 8);
  Md5Context md5;
  md5.update(security.fileKey, keyLength);
  md5.update(tail, sizeof tail);
  std::uint8_t digest[Md5Context::kDigestSize];
  md5.finish(digest);
  // Five bytes longer than the file key, but no more than the digest: a 5-byte file key gives 10,
  // a 16-byte one gives 16 rather than 21.
  std::size_t length = keyLength + 5 < 16 ? keyLength + 5 : 16;
  std::memcpy(key, digest, length);
  return length;
}

Rc4State objectCipher(const SecurityHandler& security, std::int32_t number, std::int32_t generation) {
  std::uint8_t key[16];
  std::size_t length = objectKey(security, number, generation, key);
  return Rc4State(key, length);
}

void encryptObjectData(const SecurityHandler& security, std::int32_t number, std::int32_t generation,
                       std::uint8_t* data, std::size_t length) {
  // RC4 XORs with a keystream, so the same call decrypts. Each call begins the keystream anew, so
  // data meant as one run must be passed whole; pieces go through one objectCipher state instead.
  objectCipher(security, number, generation).process(data, data, length);
}

std::size_t escapeStringBody(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t c = in[i];
    // A reader takes a bare carriage return inside a literal string as a line feed, which would
    // corrupt a binary value. The three bytes "a", "(" and return become the five characters
    // a\(\r. Since the output can outgrow the input, the buffers must not overlap.
    if (c == '\r') {
      out[n++] = '\\';
      out[n++] = 'r';
    } else {
      if (c == '(' || c == ')' || c == '\\') out[n++] = '\\';
      out[n++] = c;
    }
  }
  return n;
}

std::size_t aesObjectKey(const SecurityHandler& security, std::int32_t number, std::int32_t generation,
                         std::uint8_t key[SecurityHandler::kModernKeySize]) {
  // Revision 6 uses one key for all objects, so number and generation play no part.
  if (security.method == EncryptionMethod::Aes256) {
    std::memcpy(key, security.fileKey, SecurityHandler::kModernKeySize);
    return SecurityHandler::kModernKeySize;
  }
  const auto n = static_cast<std::uint32_t>(number);
  const auto g = static_cast<std::uint32_t>(generation);
  const std::uint8_t tail[9] = {static_cast<std::uint8_t>(n),
                                static_cast<std::uint8_t>(n >> 8),
                                static_cast<std::uint8_t>(n >> 16),
                                static_cast<std::uint8_t>(g),
                                static_cast<std::uint8_t>(g >> 8),
                                's',
                                'A',
                                'l',
                                'T'};
  Md5Context md5;
  // Only AES-128 gets this far, so the file key is 16 bytes. The whole digest is the key, and the
  // rest of the 32-byte buffer stays untouched.
  md5.update(security.fileKey, 16);
  md5.update(tail, sizeof tail);
  md5.finish(key);
  return Md5Context::kDigestSize;
}

Result emptyStringText(const SecurityHandler& security, std::int32_t number, char out[kEmptyStringTextSize]) {
  if (!security.encrypting || !isAes(security.method)) {
    // Three bytes, with the terminator. RC4 adds no length, so an empty string stays empty under
    // it.
    std::memcpy(out, "()", 3);
    return kSuccess;
  }
  // The IV, then a block of nothing but padding.
  std::uint8_t bytes[2 * AesKey::kBlockSize];
  if (!platform::fillRandom(bytes, AesKey::kBlockSize)) return kFailure;
  // An empty input is padded with a full block, sixteen bytes of value 16, so that a reader can
  // strip it after decrypting.
  std::memset(bytes + AesKey::kBlockSize, AesKey::kBlockSize, AesKey::kBlockSize);
  std::uint8_t key[SecurityHandler::kModernKeySize];
  const std::size_t keySize = aesObjectKey(security, number, 0, key);
  // Ciphers only the second block; the IV before it is stored as it is. The key is that of
  // generation 0, so the string must belong to such an object.
  AesCbcEncryptor(key, keySize, bytes)
      .process(bytes + AesKey::kBlockSize, bytes + AesKey::kBlockSize, AesKey::kBlockSize);
  static constexpr char kDigits[] = "0123456789abcdef";
  out[0] = '<';
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    out[1 + 2 * i] = kDigits[bytes[i] >> 4];
    out[2 + 2 * i] = kDigits[bytes[i] & 0x0F];
  }
  // 32 bytes make 64 digits at positions 1 to 64, so the bracket lands at 65 and the terminator at
  // 66, the last of the 67 places.
  out[1 + 2 * sizeof bytes] = '>';
  out[2 + 2 * sizeof bytes] = 0;
  return kSuccess;
}

const char* headerFor(const SecurityHandler& security) {
  // Tested first, because method and use128 hold values even when nothing is encrypted.
  if (!security.encrypting) return OwnFileLayout::kHeader12;
  switch (security.method) {
    case EncryptionMethod::Aes128: return OwnFileLayout::kHeader16;
    case EncryptionMethod::Aes256: return OwnFileLayout::kHeader17;
    default: return security.use128 ? OwnFileLayout::kHeader14 : OwnFileLayout::kHeader12;
  }
}

namespace {

// AES files give their binary strings in hex: no reader has to agree on
// what line ends inside a literal string mean.
Result writeStringEntry(WriterOutput& output, const char* name, const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Room for 48 bytes as 96 digits, which is the largest size a caller may pass. There is no
  // terminator, hence the write by length below.
  char text[2 * SecurityHandler::kModernValueSize];
  for (std::size_t i = 0; i < size; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  Result result = output.print("%s <", name);
  if (result == kSuccess) result = output.write(text, static_cast<std::uint32_t>(2 * size));
  return result == kSuccess ? output.print(">\n") : result;
}

Result writeAesEncryptionDictionary(const SecurityHandler& security, WriterOutput& output) {
  // Pending revision 6 values must have been made by now; otherwise O, U, OE and UE would go out
  // as zeros and no password would open the file.
  const bool modern = security.method == EncryptionMethod::Aes256;
  const std::size_t valueSize = modern ? SecurityHandler::kModernValueSize : SecurityHandler::kValueSize;
  Result result = output.print("%d 0 obj\n<<\n/Filter /Standard\n/R %d\n", kEncryptObject, modern ? 6 : 4);
  if (result != kSuccess) return result;
  if ((result = writeStringEntry(output, "/O", security.ownerValue, valueSize)) != kSuccess) return result;
  if ((result = writeStringEntry(output, "/U", security.userValue, valueSize)) != kSuccess) return result;
  if (modern) {
    if ((result = writeStringEntry(output, "/OE", security.ownerKey, SecurityHandler::kModernKeySize)) != kSuccess ||
        (result = writeStringEntry(output, "/UE", security.userKey, SecurityHandler::kModernKeySize)) != kSuccess ||
        (result = writeStringEntry(output, "/Perms", security.perms, SecurityHandler::kPermsSize)) != kSuccess) {
      return result;
    }
  }
  // The outer /Length is in bits, 128 or 256, the crypt filter's in bytes, 16 or 32. Streams and
  // strings both name StdCF, so both are encrypted with the object's AES key.
  return output.print(
      "/P %d /V %d /Length %d\n/CF << /StdCF << /AuthEvent /DocOpen /CFM /%s /Length %d >> >>\n"
      "/StmF /StdCF /StrF /StdCF\n>>\nendobj\n",
      security.permissions, security.version, security.keyLength * 8, modern ? "AESV3" : "AESV2", security.keyLength);
}

}  // namespace

Result writeEncryptionDictionary(const SecurityHandler& security, WriterOutput& output) {
  if (isAes(security.method)) return writeAesEncryptionDictionary(security, output);
  // Sized for the worst case, where each of the 32 bytes needs a backslash.
  std::uint8_t escaped[2 * SecurityHandler::kValueSize];
  Result result = output.print("%d 0 obj\n<<\n/Filter /Standard\n/R %d\n/O (", kEncryptObject, security.use128 ? 3 : 2);
  if (result != kSuccess) return result;
  std::size_t length = escapeStringBody(security.ownerValue, SecurityHandler::kValueSize, escaped);
  // Written by length, since the binary value may hold zero bytes that would end a printed string
  // early.
  if ((result = output.write(escaped, static_cast<std::uint32_t>(length))) != kSuccess) return result;
  if ((result = output.print(")\n/U (")) != kSuccess) return result;
  length = escapeStringBody(security.userValue, SecurityHandler::kValueSize, escaped);
  if ((result = output.write(escaped, static_cast<std::uint32_t>(length))) != kSuccess) return result;
  return output.print(")\n/P %d /V %d /Length %d\n>>\nendobj\n", security.permissions, security.version,
                      security.keyLength * 8);
}

}  // namespace pdffilter
