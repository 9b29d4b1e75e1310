/*
 * Derives the keys and check values of the PDF standard security handler, with 40-bit keys as
 * revision 2 or 128-bit keys as revision 3, and encrypts object data with RC4. setUpSecurity has
 * to run first: it computes O, then the file key from O, then U from the file key, so the order is
 * fixed. Each object's key is then derived from the file key and the object's numbers. The
 * dictionary must carry the same O and permissions that went into the file key, or a reader
 * arrives at another key.
 */
#include "pdfwrite/SecurityHandler.h"

#include <cstring>

#include "base/Result.h"
#include "crypto/Md5.h"
#include "crypto/PasswordPadding.h"
#include "pdfwrite/NewFileLayout.h"
#include "pdfwrite/WriterOutput.h"

namespace pdffilter {

// Hashed into the file key and the revision 3 U value, so the file's ID must begin with these same
// bytes for a reader to derive the key.
const std::uint8_t SecurityHandler::kFileIdentifier[kIdentifierSize] = {0x5b, 0x2e, 0x91, 0xc4, 0x07, 0x6a, 0xd3, 0x18,
                                                                        0xe2, 0x4f, 0xb0, 0x39, 0x7c, 0x85, 0x1d, 0xa6};

namespace {

// A null password counts as empty and becomes padding alone.
void padText(const char* password, std::uint8_t out[kPaddedPasswordSize]) {
  padPassword(reinterpret_cast<const std::uint8_t*>(password), password == nullptr ? 0 : std::strlen(password), out);
}

// Revision 3 strengthens a digest by 50 more rounds over its key bytes.
void strengthen(std::uint8_t digest[Md5Context::kDigestSize], std::size_t keyLength) {
  // Input and output are the same buffer, so the digest must be finished before its result is
  // stored.
  for (int round = 0; round < 50; ++round) Md5Context::digest(digest, keyLength, digest);
}

// Revision 3 encrypts 19 more times, the i-th time with every key byte
// XORed with i.
void encryptRounds(const std::uint8_t* key, std::size_t keyLength, std::uint8_t* data, std::size_t size) {
  std::uint8_t roundKey[16];
  // Starts at 1 because the caller has already made the pass with the unchanged key.
  for (int i = 1; i <= 19; ++i) {
    for (std::size_t k = 0; k < keyLength; ++k) roundKey[k] = static_cast<std::uint8_t>(key[k] ^ i);
    Rc4State(roundKey, keyLength).process(data, data, size);
  }
}

}  // namespace

void setUpSecurity(SecurityHandler& security, const char* userPassword, const char* ownerPassword, bool use128,
                   std::int32_t permissions) {
  if (userPassword == nullptr && ownerPassword == nullptr) {
    // The other fields are not set here, so callers must test this flag before asking for an
    // object key.
    security.encrypting = false;
    return;
  }
  security.encrypting = true;
  security.use128 = use128;
  security.version = use128 ? 2 : 1;
  security.keyLength = use128 ? 16 : 5;
  security.permissions = permissions;
  const auto keyLength = static_cast<std::size_t>(security.keyLength);

  std::uint8_t paddedUser[kPaddedPasswordSize];
  std::uint8_t paddedOwner[kPaddedPasswordSize];
  padText(userPassword, paddedUser);
  // Without an owner password the user password takes its place, as the standard lays down.
  padText(ownerPassword != nullptr ? ownerPassword : userPassword, paddedOwner);

  // O: the padded user password under a key from the owner password.
  std::uint8_t digest[Md5Context::kDigestSize];
  Md5Context::digest(paddedOwner, sizeof paddedOwner, digest);
  if (use128) strengthen(digest, keyLength);
  std::memcpy(security.ownerValue, paddedUser, SecurityHandler::kValueSize);
  Rc4State(digest, keyLength).process(security.ownerValue, security.ownerValue, SecurityHandler::kValueSize);
  if (use128) encryptRounds(digest, keyLength, security.ownerValue, SecurityHandler::kValueSize);

  // The file key.
  std::uint8_t permissionBytes[4];
  auto bits = static_cast<std::uint32_t>(permissions);
  // Lowest byte first on any machine: 0xFFFFF0C0 is hashed as C0 F0 FF FF.
  for (int i = 0; i < 4; ++i) permissionBytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  Md5Context md5;
  md5.update(paddedUser, sizeof paddedUser);
  md5.update(security.ownerValue, SecurityHandler::kValueSize);
  md5.update(permissionBytes, sizeof permissionBytes);
  md5.update(SecurityHandler::kFileIdentifier, SecurityHandler::kIdentifierSize);
  md5.finish(digest);
  if (use128) strengthen(digest, keyLength);
  std::memcpy(security.fileKey, digest, keyLength);

  // U.
  if (!use128) {
    // Revision 2 encrypts the bare padding, which lets a reader test a password by repeating this
    // step and comparing.
    std::memcpy(security.userValue, kPasswordPadding, SecurityHandler::kValueSize);
    Rc4State(security.fileKey, keyLength).process(security.userValue, security.userValue, SecurityHandler::kValueSize);
    return;
  }
  // The context is used again after finish, which must therefore leave it ready for a new message.
  md5.update(kPasswordPadding, kPaddedPasswordSize);
  md5.update(SecurityHandler::kFileIdentifier, SecurityHandler::kIdentifierSize);
  md5.finish(digest);
  Rc4State(security.fileKey, keyLength).process(digest, digest, sizeof digest);
  encryptRounds(security.fileKey, keyLength, digest, sizeof digest);
  std::memcpy(security.userValue, digest, sizeof digest);
  // Only the first 16 bytes of a revision 3 U value carry meaning; the rest fills the string to
  // its fixed length.
  std::memset(security.userValue + sizeof digest, 0, SecurityHandler::kValueSize - sizeof digest);
}

// Appends three bytes of the object number and two of the generation, lowest first, to the file
// key: object 258, generation 0 adds 02 01 00 00 00.
std::size_t objectKey(const SecurityHandler& security, std::int32_t number, std::int32_t generation,
                      std::uint8_t key[16]) {
  const auto keyLength = static_cast<std::size_t>(security.keyLength);
  std::uint8_t tail[5];
  auto n = static_cast<std::uint32_t>(number);
  auto g = static_cast<std::uint32_t>(generation);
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
  // A 5-byte file key gives a 10-byte object key; a 16-byte one would give 21 and is capped at the
  // digest's 16.
  std::size_t length = keyLength + 5 < 16 ? keyLength + 5 : 16;
  std::memcpy(key, digest, length);
  return length;
}

Rc4State objectCipher(const SecurityHandler& security, std::int32_t number, std::int32_t generation) {
  std::uint8_t key[16];
  std::size_t length = objectKey(security, number, generation, key);
  return Rc4State(key, length);
}

// Each call starts the key stream afresh, so an object's data must come in one piece; data in
// several pieces needs a single objectCipher kept between them.
void encryptObjectData(const SecurityHandler& security, std::int32_t number, std::int32_t generation,
                       std::uint8_t* data, std::size_t length) {
  objectCipher(security, number, generation).process(data, data, length);
}

// The output needs room for twice the input, as every byte may gain a backslash. A bare carriage
// return would be read back as a line feed, which would corrupt the binary value, so it is written
// as \r.
std::size_t escapeStringBody(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t c = in[i];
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

Result writeEncryptionDictionary(const SecurityHandler& security, WriterOutput& output) {
  std::uint8_t escaped[2 * SecurityHandler::kValueSize];
  // O and U go out unencrypted, since a reader needs them before it has a key.
  Result result = output.print("%d 0 obj\n<<\n/Filter /Standard\n/R %d\n/O (", kEncryptObject, security.use128 ? 3 : 2);
  if (result != kSuccess) return result;
  std::size_t length = escapeStringBody(security.ownerValue, SecurityHandler::kValueSize, escaped);
  if ((result = output.write(escaped, static_cast<std::uint32_t>(length))) != kSuccess) return result;
  if ((result = output.print(")\n/U (")) != kSuccess) return result;
  length = escapeStringBody(security.userValue, SecurityHandler::kValueSize, escaped);
  if ((result = output.write(escaped, static_cast<std::uint32_t>(length))) != kSuccess) return result;
  // The length is given in bits: 5 bytes become 40, 16 become 128.
  return output.print(")\n/P %d /V %d /Length %d\n>>\nendobj\n", security.permissions, security.version,
                      security.keyLength * 8);
}

}  // namespace pdffilter
