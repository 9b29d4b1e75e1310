#pragma once

// Decides whether the passwords given open a file encrypted by the standard
// security handler, revisions 2 and 3 (RC4 keys derived with MD5).  The
// reader decrypts nothing; only the outcome matters.
#include <cstdint>

namespace pdffilter {

class PdfString;

struct PasswordCheck {
  const std::uint8_t* owner;  // O, 32 bytes
  const std::uint8_t* user;   // U, 32 bytes
  std::int32_t permissions;   // P
  const PdfString* id0;       // first element of the trailer's ID
  std::int32_t revision;      // R: 2, or anything else for revision 3
  std::int32_t keyLength;     // bytes, 1..16; revision 2 always uses 5

  // rightsFlag 1: the caller means to change the document, so a user
  // password needs the modify permission.  requiredRevision 0 takes any.
  bool accepts(const PdfString* ownerPassword, const PdfString* userPassword, std::int32_t rightsFlag,
               std::int32_t requiredRevision) const;

 private:
  bool userPasswordMatches(const std::uint8_t padded[32], std::int32_t keySize) const;
};

}  // namespace pdffilter
