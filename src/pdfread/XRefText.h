#pragma once

// The number and white-space rules that the table's readers share: the
// classic sections, the cross-reference streams, the rebuild and the
// object-stream cache.
#include <cstdint>
#include <limits>

#include "pdfread/PdfDict.h"
#include "pdfread/PdfObject.h"
#include "pdfread/PdfParser.h"
#include "pdfread/streams/PdfStream.h"
#include "pdfread/streams/RootStream.h"

namespace pdffilter::xref_text {

// Decimal numbers are accumulated up to this and then held there, so that
// overlong digit runs cannot overflow; anything this large is out of range
// for every use.
inline constexpr std::int64_t kSaturated = std::int64_t{1} << 40;
// File offsets and lengths reach this (1 TiB - 1): a longer file is refused
// as too large.
inline constexpr std::int64_t kMaxOffset = kSaturated - 1;
static_assert(kMaxOffset == PdfParser::kMaxStreamEnd);
// Generations and object-stream indexes are 32-bit.
inline constexpr std::int64_t kMaxGeneration = std::numeric_limits<std::int32_t>::max();

inline bool isWhite(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }

inline std::int64_t accumulate(std::int64_t value, int digit) {
  value = value * 10 + digit;
  return value > kSaturated ? kSaturated : value;
}

// The value of the leading digits of a fixed-width field (after leading
// spaces); -1 when the field holds no digit.
inline std::int64_t fieldValue(const std::uint8_t* field, int width) {
  int i = 0;
  while (i < width && field[i] == ' ') ++i;
  if (i == width || !isDigit(field[i])) return -1;
  std::int64_t value = 0;
  for (; i < width && isDigit(field[i]); ++i) value = accumulate(value, field[i] - '0');
  return value;
}

inline void skipWhite(PdfStream* stream) {
  while (isWhite(stream->peekByte())) stream->readByte();
}

// Up to 20 digits and the byte after them; false when there is no digit or
// the data ends.
inline bool readDecimal(PdfStream* stream, std::int64_t* out) {
  std::int64_t value = 0;
  int digits = 0;
  int c = stream->readByte();
  while (isDigit(c) && digits < 20) {
    value = accumulate(value, c - '0');
    ++digits;
    c = stream->readByte();
  }
  if (digits == 0 || c < 0) return false;
  *out = value;
  return true;
}

// The dictionary of a stream object as an object of its own, shared with
// the stream; null when there is none.
inline PdfObject streamDictionary(const PdfObject& stream) {
  if (!stream.isStream()) return PdfObject::makeNull();
  const PdfObject& dictionary = stream.stream()->rootStream()->dictionaryObject();
  return dictionary.isDict() ? dictionary : PdfObject::makeNull();
}

inline std::int64_t integerOr(const PdfDict* dict, const char* key, std::int64_t fallback) {
  const PdfObject value = dict->find(key);
  return value.isInt() ? value.integer() : fallback;
}

}  // namespace pdffilter::xref_text
