/*
 * Brings a password of any length to exactly 32 bytes, copying what fits and filling up from a
 * fixed table.
 */
#include "crypto/PasswordPadding.h"

#include <cstring>

namespace pdffilter {

const std::uint8_t kPasswordPadding[kPaddedPasswordSize] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

void padPassword(const std::uint8_t* password, std::size_t length, std::uint8_t out[kPaddedPasswordSize]) {
  if (password == nullptr) length = 0;
  if (length > kPaddedPasswordSize) length = kPaddedPasswordSize;
  if (length > 0) std::memcpy(out, password, length);
  // A 5-byte password takes the table's first 27 bytes; one of 32 takes none.
  std::memcpy(out + length, kPasswordPadding, kPaddedPasswordSize - length);
}

}  // namespace pdffilter
