#pragma once

// Decides whether the passwords given open a file encrypted by the standard
// security handler and finds the file's key: revisions 2 to 4 (keys derived
// with MD5, 40 to 128 bits) and 5 and 6 (AES-256 keys behind SHA-2
// hashes).
#include <cstdint>

namespace pdffilter {

class PdfString;

// The key the file's strings and streams are encrypted with.
struct FileKey {
  static constexpr std::int32_t kMaxSize = 32;
  std::uint8_t bytes[kMaxSize] = {};
  std::int32_t size = 0;
};

struct PasswordCheck {
  const std::uint8_t* owner;  // O: 32 bytes (revisions 2 to 4) or 48 (5, 6)
  const std::uint8_t* user;   // U: the same
  std::int32_t permissions;   // P
  const PdfString* id0;       // first element of the trailer's ID
  std::int32_t revision;      // R: 2, 5 or 6, or anything else for revision 3
  std::int32_t keyLength;     // bytes, 1..16; revision 2 always uses 5
  // Revisions 5 and 6: OE and UE, the file key encrypted under each
  // password, 32 bytes each.
  const std::uint8_t* ownerKey = nullptr;
  const std::uint8_t* userKey = nullptr;
  // Revision 4: false when metadata streams are stored in the clear, which
  // enters the key.
  bool encryptMetadata = true;

  static constexpr std::int32_t kModernKeySize = 32;
  // Revisions 5 and 6 take at most this many bytes of a password.
  static constexpr std::int32_t kModernPasswordLimit = 127;

  // rightsFlag 1: the caller means to change the document, so a user
  // password needs the modify permission.  requiredRevision 0 takes any.
  // When accepted and key is given, it receives the file key.
  bool accepts(const PdfString* ownerPassword, const PdfString* userPassword, std::int32_t rightsFlag,
               std::int32_t requiredRevision, FileKey* key = nullptr) const;

 private:
  bool userPasswordMatches(const std::uint8_t padded[32], std::int32_t keySize, FileKey* key) const;
  bool acceptsModern(const PdfString* ownerPassword, const PdfString* userPassword, std::int32_t rightsFlag,
                     FileKey* key) const;
};

}  // namespace pdffilter
