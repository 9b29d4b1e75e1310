#pragma once

// The standard security handler as the writer uses it: revision 2 (40-bit
// RC4) or revision 3 (128-bit RC4), the O and U values, the file key and
// the key of each object.
#include <cstddef>
#include <cstdint>

#include "base/Result.h"
#include "crypto/Rc4.h"

namespace pdffilter {

class WriterOutput;

struct SecurityHandler {
  static constexpr std::size_t kValueSize = 32;
  static constexpr std::size_t kIdentifierSize = 16;
  // Every file carries this identifier in its trailer, and the key and U
  // computations take it in.
  static const std::uint8_t kFileIdentifier[kIdentifierSize];

  bool encrypting = false;
  bool use128 = false;
  std::int32_t version = 1;
  std::int32_t keyLength = 5;
  std::int32_t permissions = 0;
  std::uint8_t ownerValue[kValueSize] = {};
  std::uint8_t userValue[kValueSize] = {};
  std::uint8_t fileKey[16] = {};
};

// Sets the handler up for a save: encryption is off when both passwords are
// absent (null); the permission value is the /P value.
void setUpSecurity(SecurityHandler& security, const char* userPassword, const char* ownerPassword, bool use128,
                   std::int32_t permissions);

// The RC4 key of an object: up to 16 bytes into key, its length returned.
std::size_t objectKey(const SecurityHandler& security, std::int32_t number, std::int32_t generation,
                      std::uint8_t key[16]);
// A cipher positioned at the start of the object's keystream.
Rc4State objectCipher(const SecurityHandler& security, std::int32_t number, std::int32_t generation);
// Encrypts (or decrypts) an object's bytes in place, as one keystream.
void encryptObjectData(const SecurityHandler& security, std::int32_t number, std::int32_t generation,
                       std::uint8_t* data, std::size_t length);

// Writes object 4, the encryption dictionary.
Result writeEncryptionDictionary(const SecurityHandler& security, WriterOutput& output);

// The text of a string body: "(", ")" and backslash escaped, a carriage
// return as "\r", every other byte as it is.  out needs 2 * size bytes;
// the length written is returned.
std::size_t escapeStringBody(const std::uint8_t* in, std::size_t size, std::uint8_t* out);

}  // namespace pdffilter
