#include "base/FontFileNames.h"

#include <cstring>

namespace pdffilter {

namespace {

std::uint32_t read16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }

std::uint32_t read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Printable ASCII other than the PostScript delimiters and the space: a
// name that holds anything else could not be written into a map unquoted.
bool nameCharacter(std::uint32_t c) {
  return c > 0x20 && c < 0x7F && std::strchr("()<>[]{}/%", static_cast<int>(c)) == nullptr;
}

bool whiteSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

constexpr std::uint32_t kNameRecordBytes = 12;
constexpr std::uint32_t kPostScriptNameId = 6;

// One record's text, two bytes a character (Unicode) or one (Roman).  The
// text is checked whole before out is written: a record that is no name
// leaves the name as it was.
bool copyName(const std::uint8_t* text, std::uint32_t length, bool wide, char out[kFontNameSize]) {
  const std::uint32_t step = wide ? 2 : 1;
  const std::uint32_t count = length / step;
  if (count == 0 || count >= kFontNameSize || length % step != 0) return false;
  auto character = [&](std::uint32_t i) { return wide ? read16(text + 2 * i) : text[i]; };
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!nameCharacter(character(i))) return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) out[i] = static_cast<char>(character(i));
  out[count] = 0;
  return true;
}

}  // namespace

FontFileKind probeFontFile(const std::uint8_t* head, std::size_t size, FontNameTable* names) {
  *names = {};
  if (size >= 12 &&
      (read32(head) == 0x00010000u || std::memcmp(head, "OTTO", 4) == 0 || std::memcmp(head, "true", 4) == 0)) {
    const std::uint32_t tables = read16(head + 4);
    for (std::uint32_t i = 0; i < tables; ++i) {
      const std::size_t at = 12 + static_cast<std::size_t>(i) * 16;
      if (at + 16 > size) break;
      if (std::memcmp(head + at, "name", 4) != 0) continue;
      const std::uint32_t offset = read32(head + at + 8);
      const std::uint32_t length = read32(head + at + 12);
      if (length == 0 || length > kMaxFontNameTable) return FontFileKind::NotAFont;
      names->offset = offset;
      names->length = length;
      return FontFileKind::Sfnt;
    }
    return FontFileKind::NotAFont;
  }
  // The binary form opens with a segment header; the text after it, as the
  // text form, with the font program's comment.
  std::size_t start = 0;
  if (size >= 6 && head[0] == 0x80 && head[1] == 0x01) start = 6;
  static constexpr const char* kOpenings[] = {"%!PS-AdobeFont", "%!FontType1"};
  for (const char* opening : kOpenings) {
    const std::size_t length = std::strlen(opening);
    if (size - start >= length && std::memcmp(head + start, opening, length) == 0) return FontFileKind::Type1;
  }
  return FontFileKind::NotAFont;
}

bool sfntPostScriptName(const std::uint8_t* table, std::size_t size, char out[kFontNameSize]) {
  out[0] = 0;
  if (size < 6) return false;
  const std::uint32_t count = read16(table + 2);
  const std::uint32_t storage = read16(table + 4);
  // The Windows Unicode record is preferred; the Macintosh one stands in.
  const std::uint8_t* roman = nullptr;
  std::uint32_t romanLength = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + static_cast<std::size_t>(i) * kNameRecordBytes;
    if (at + kNameRecordBytes > size) break;
    const std::uint8_t* record = table + at;
    if (read16(record + 6) != kPostScriptNameId) continue;
    const std::uint32_t platformId = read16(record);
    const std::uint32_t length = read16(record + 8);
    const std::size_t offset = static_cast<std::size_t>(storage) + read16(record + 10);
    if (offset > size || length > size - offset) continue;
    if (platformId == 3 || platformId == 0) {
      if (copyName(table + offset, length, true, out)) return true;
    } else if (platformId == 1 && roman == nullptr) {
      roman = table + offset;
      romanLength = length;
    }
  }
  return roman != nullptr && copyName(roman, romanLength, false, out);
}

bool type1FontName(const std::uint8_t* head, std::size_t size, char out[kFontNameSize]) {
  out[0] = 0;
  static constexpr char kKey[] = "/FontName";
  constexpr std::size_t kKeyLength = sizeof kKey - 1;
  for (std::size_t at = 0; at + kKeyLength < size; ++at) {
    const void* found = std::memchr(head + at, '/', size - at);
    if (found == nullptr) return false;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - head);
    if (size - at <= kKeyLength || std::memcmp(head + at, kKey, kKeyLength) != 0) continue;
    std::size_t p = at + kKeyLength;
    // The key itself must end here (not /FontNameX).
    if (!whiteSpace(head[p]) && head[p] != '/') continue;
    while (p < size && whiteSpace(head[p])) ++p;
    if (p >= size || head[p] != '/') return false;
    ++p;
    // Measured before it is copied, so that a name too long or ill-ended
    // leaves out empty.
    std::size_t length = 0;
    while (p + length < size && nameCharacter(head[p + length])) {
      if (length + 1 >= kFontNameSize) return false;
      ++length;
    }
    if (length == 0 || (p + length < size && !whiteSpace(head[p + length]) && head[p + length] != '/' &&
                        head[p + length] != '(' && head[p + length] != '[')) {
      return false;
    }
    std::memcpy(out, head + p, length);
    out[length] = 0;
    return true;
  }
  return false;
}

}  // namespace pdffilter
