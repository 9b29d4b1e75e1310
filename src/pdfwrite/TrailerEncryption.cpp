#include "pdfwrite/TrailerEncryption.h"

#include <cstring>

#include "base/Result.h"
#include "pdfwrite/OwnFileReader.h"

namespace pdffilter {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The first occurrence of a key in [begin, end) that is not the start of a
// longer name.
const char* findKey(const char* begin, const char* end, const char* key) {
  const std::size_t length = std::strlen(key);
  for (const char* at = begin; at + length <= end; ++at) {
    // The byte after a match decides: "/Encrypt 4 0 R" is found, while "/EncryptMetadata" is
    // passed over.
    if (std::memcmp(at, key, length) != 0) continue;
    const char* after = at + length;
    if (after == end || isSpace(*after) || *after == '[' || *after == '/' || *after == '<' || isDigit(*after)) {
      return at;
    }
  }
  return nullptr;
}

const char* skipSpaces(const char* at, const char* end) {
  while (at < end && isSpace(*at)) ++at;
  return at;
}

// A small unsigned decimal number; null when there is none.
const char* readNumber(const char* at, const char* end, std::int32_t* value) {
  std::int64_t n = 0;
  const char* start = at;
  while (at < end && isDigit(*at) && at - start < 9) n = n * 10 + (*at++ - '0');
  // Nine digits are the most taken, which keeps the value inside int32; 1000000000 is refused, not
  // cut to its first nine digits.
  if (at == start || (at < end && isDigit(*at))) return nullptr;
  *value = static_cast<std::int32_t>(n);
  return at;
}

}  // namespace

Result readTrailerEncryption(HostFile file, std::int32_t previousXref, std::int32_t length, TrailerEncryption* out) {
  *out = TrailerEncryption{};
  // A host-managed file may keep a section that was taken back after its
  // trailer: the trailer is within the first bytes from its xref on.
  std::int64_t tailSize = std::int64_t{length} - previousXref;
  if (previousXref < 0 || tailSize < 1) return kNotOwnFile;
  if (tailSize > TrailerEncryption::kMaxTail) tailSize = TrailerEncryption::kMaxTail;
  char tail[TrailerEncryption::kMaxTail];
  Result result = readAt(file, previousXref, tail, static_cast<std::int32_t>(tailSize));
  if (result != kSuccess) return result;

  const char* end = tail + tailSize;
  const char* trailer = findKey(tail, end, "trailer");
  if (trailer == nullptr) return kNotOwnFile;
  const char* dictionaryEnd = findKey(trailer, end, "startxref");
  if (dictionaryEnd == nullptr) dictionaryEnd = end;

  const char* encrypt = findKey(trailer, dictionaryEnd, "/Encrypt");
  if (encrypt == nullptr) return kSuccess;
  const char* at = skipSpaces(encrypt + 8, dictionaryEnd);
  if ((at = readNumber(at, dictionaryEnd, &out->encryptNumber)) == nullptr) return kNotOwnFile;
  at = skipSpaces(at, dictionaryEnd);
  if ((at = readNumber(at, dictionaryEnd, &out->encryptGeneration)) == nullptr) return kNotOwnFile;
  at = skipSpaces(at, dictionaryEnd);
  if (at == dictionaryEnd || *at != 'R') return kNotOwnFile;

  // Without its /ID an encrypted file's key cannot be computed.
  const char* id = findKey(trailer, dictionaryEnd, "/ID");
  if (id == nullptr) return kNotOwnFile;
  at = skipSpaces(id + 3, dictionaryEnd);
  if (at == dictionaryEnd || *at != '[') return kNotOwnFile;
  const char* contents = ++at;
  while (at < dictionaryEnd && *at != ']') {
    if (!isHexDigit(*at) && *at != '<' && *at != '>' && !isSpace(*at)) return kNotOwnFile;
    ++at;
  }
  if (at == dictionaryEnd || at - contents > TrailerEncryption::kMaxIdText) return kNotOwnFile;
  std::memcpy(out->idText, contents, static_cast<std::size_t>(at - contents));
  out->idText[at - contents] = 0;
  out->encrypted = true;
  return kSuccess;
}

}  // namespace pdffilter
