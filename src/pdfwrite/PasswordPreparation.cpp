/*
 * Turns a host password into the zero-terminated bytes the AES-256 hash takes. ASCII text is
 * copied directly; other text goes from the code page to UTF-16, then to code points, through
 * saslPrep and out as UTF-8.
 */
#include "pdfwrite/PasswordPreparation.h"

#include <cstdint>
#include <cstring>

#include "crypto/SaslPrep.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

// The host's password areas are 255 bytes.
constexpr std::size_t kMaxWide = 256;

std::size_t utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Writes exactly utf8Length(c) bytes, at most 4, and no terminator. U+20AC becomes E2 82 AC.
void putUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
  } else if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool preparePasswordForAes256(const char* password, char out[kPreparedPasswordSize]) {
  const std::size_t size = std::strlen(password);
  bool ascii = true;
  for (std::size_t i = 0; i < size && ascii; ++i) ascii = static_cast<unsigned char>(password[i]) < 0x80;
  // SASLprep leaves printable ASCII as it is, so it is skipped. An empty password ends here too
  // and succeeds.
  if (ascii) {
    const std::size_t kept = size < kPreparedPasswordSize - 1 ? size : kPreparedPasswordSize - 1;
    std::memcpy(out, password, kept);
    out[kept] = 0;
    return true;
  }

  char16_t wide[kMaxWide + 1];
  const std::size_t units = platform::codePageToWide(password, wide, kMaxWide + 1);
  // The text is not empty here, so 0 means that the conversion failed.
  if (units == 0) return false;
  char32_t codePoints[kMaxWide];
  std::size_t count = 0;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = wide[i];
    // Joins a surrogate pair: D83D DE00 gives 10000 + F400 + 200 = 1F600 (hexadecimal). An
    // unpaired surrogate goes on unchanged for saslPrep to judge.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    }
    codePoints[count++] = c;
  }
  char32_t prepared[kSaslPrepCapacity];
  std::size_t length = 0;
  if (!saslPrep(codePoints, count, prepared, &length)) return false;

  // Cut at 127 bytes, as the hash would; the cut may fall inside a
  // character, as it does for every reader that cuts the same way.
  char bytes[4];
  std::size_t at = 0;
  for (std::size_t i = 0; i < length && at < kPreparedPasswordSize - 1; ++i) {
    const std::size_t n = utf8Length(prepared[i]);
    putUtf8(prepared[i], bytes);
    // With 126 bytes stored, a two-byte character adds only its first.
    for (std::size_t k = 0; k < n && at < kPreparedPasswordSize - 1; ++k) out[at++] = bytes[k];
  }
  out[at] = 0;
  return true;
}

}  // namespace pdffilter
