#pragma once

// The standard security handler as the writer uses it: revision 2 (40-bit
// RC4), revision 3 (128-bit RC4), revision 4 with the AESV2 crypt filter
// (AES-128) or revision 6 with AESV3 (AES-256); the O and U values (with
// OE, UE and Perms for revision 6), the file key and the key of each
// object.
#include <cstddef>
#include <cstdint>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "crypto/Aes.h"
#include "crypto/Rc4.h"

namespace pdffilter {

class WriterOutput;

// What a save encrypts with.  The host's record asks for the AES methods by
// two values of its 128-bit flag that no host passes otherwise (see
// docs/save-encryption.md); every other value keeps its meaning.
enum class EncryptionMethod : std::int32_t { Rc4With40, Rc4With128, Aes128, Aes256 };

constexpr std::int32_t kUse128Aes128 = FilterSaveParams::kUse128Aes128;
constexpr std::int32_t kUse128Aes256 = FilterSaveParams::kUse128Aes256;

EncryptionMethod encryptionMethodOf(std::int32_t use128);
inline bool isAes(EncryptionMethod method) {
  return method == EncryptionMethod::Aes128 || method == EncryptionMethod::Aes256;
}

struct SecurityHandler {
  static constexpr std::size_t kValueSize = 32;
  // Revision 6: O and U hold a hash and two salts.
  static constexpr std::size_t kModernValueSize = 48;
  static constexpr std::size_t kModernKeySize = 32;
  static constexpr std::size_t kPermsSize = 16;
  static constexpr std::size_t kIdentifierSize = 16;
  // Every RC4 file carries this identifier in its trailer, and the key and
  // U computations take it in.  AES files have random ones.
  static const std::uint8_t kFileIdentifier[kIdentifierSize];
  // The /ID array text a section carries forward, between "[" and "]".
  static constexpr std::size_t kMaxIdText = 160;

  bool encrypting = false;
  bool use128 = false;
  EncryptionMethod method = EncryptionMethod::Rc4With40;
  std::int32_t version = 1;
  std::int32_t keyLength = 5;
  std::int32_t permissions = 0;
  std::uint8_t ownerValue[kModernValueSize] = {};
  std::uint8_t userValue[kModernValueSize] = {};
  std::uint8_t ownerKey[kModernKeySize] = {};  // OE
  std::uint8_t userKey[kModernKeySize] = {};   // UE
  std::uint8_t perms[kPermsSize] = {};
  std::uint8_t fileKey[kModernKeySize] = {};
  // The file's first identifier, which revisions 2 to 4 take in.
  std::uint8_t identifier[kIdentifierSize] = {};
  // AES files: the trailer's /ID array as the file has it, written again by
  // every section; empty for a new file, whose identifier pair is written.
  char idText[kMaxIdText + 1] = {};
  // A new revision 6 file whose O, U, OE and UE are still to be made
  // (makeModernValues): the prepared passwords and the four salts.  Only
  // the encryption dictionary needs them; the streams and strings take the
  // file key alone.
  struct PendingValues {
    bool pending = false;
    char user[128] = {};
    char owner[128] = {};
    std::uint8_t salts[4 * 8] = {};
  } pendingValues;
};

// Sets the handler up for an RC4 save: encryption is off when both
// passwords are absent (null); the permission value is the /P value.
void setUpSecurity(SecurityHandler& security, const char* userPassword, const char* ownerPassword, bool use128,
                   std::int32_t permissions);

// Sets the handler up for a new file encrypted with AES (method Aes128 or
// Aes256): a random identifier, and for revision 6 a random file key and
// salts.  Revision 6 passwords are as preparePasswordForAes256 gives them.
// kFailure when the system's random source fails (nothing weaker is used).
// With laterValues, revision 6's password values are left pending, for
// makeModernValues to make before the encryption dictionary is written.
Result setUpAesSecurity(SecurityHandler& security, const char* userPassword, const char* ownerPassword,
                        EncryptionMethod method, std::int32_t permissions, bool laterValues = false);
// Makes the pending revision 6 values (U, UE, then O and OE, which take U
// in): four password hashes.  Touches only those values and the pending
// record, so it may run on a worker while the save writes its streams.
void makeModernValues(SecurityHandler& security);

// The Perms value of revision 6: the permissions, the metadata flag and
// "adb" under the file key.
void makePermsValue(const SecurityHandler& security, std::uint8_t out[SecurityHandler::kPermsSize]);
// Whether a file's Perms value, decrypted with its key, names permissions.
bool permsValueMatches(const std::uint8_t* fileKey, const std::uint8_t perms[SecurityHandler::kPermsSize],
                       std::int32_t permissions);

// The RC4 key of an object: up to 16 bytes into key, its length returned.
std::size_t objectKey(const SecurityHandler& security, std::int32_t number, std::int32_t generation,
                      std::uint8_t key[16]);
// A cipher positioned at the start of the object's keystream.
Rc4State objectCipher(const SecurityHandler& security, std::int32_t number, std::int32_t generation);
// Encrypts (or decrypts) an object's bytes in place, as one keystream.
void encryptObjectData(const SecurityHandler& security, std::int32_t number, std::int32_t generation,
                       std::uint8_t* data, std::size_t length);
// The AES key of an object: the file key itself in revision 6, MD5 of the
// file key, number, generation and "sAlT" in revision 4.  Its length.
std::size_t aesObjectKey(const SecurityHandler& security, std::int32_t number, std::int32_t generation,
                         std::uint8_t key[SecurityHandler::kModernKeySize]);

// The text of the empty string of an object as the file stores it: "()"
// unencrypted or under RC4, an IV and one block of padding in hex under AES.
constexpr std::size_t kEmptyStringTextSize = 2 * 32 + 3;
Result emptyStringText(const SecurityHandler& security, std::int32_t number, char out[kEmptyStringTextSize]);

// The header line a new file starts with: "%PDF-1.2", "%PDF-1.4" (128-bit
// RC4), "%PDF-1.6" (AES-128) or "%PDF-1.7" (AES-256, with the extension level
// 8 named in the catalog).
const char* headerFor(const SecurityHandler& security);

// Writes object 4, the encryption dictionary.
Result writeEncryptionDictionary(const SecurityHandler& security, WriterOutput& output);

// The text of a string body: "(", ")" and backslash escaped, a carriage
// return as "\r", every other byte as it is.  out needs 2 * size bytes;
// the length written is returned.
std::size_t escapeStringBody(const std::uint8_t* in, std::size_t size, std::uint8_t* out);

}  // namespace pdffilter
