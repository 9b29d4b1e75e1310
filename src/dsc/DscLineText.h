#pragma once

// Byte tests on the current line; lines are not NUL-terminated.
#include <cstdint>
#include <cstring>

namespace pdffilter {

inline bool DscIsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool DscIsLineEnd(char c) { return c == '\r' || c == '\n'; }

template <std::size_t N>
inline bool DscBeginsWith(const char* text, std::uint32_t length, const char (&keyword)[N]) {
  constexpr std::uint32_t size = N - 1;
  return length >= size && std::memcmp(text, keyword, size) == 0;
}

// A line whose first byte is CR or LF.
inline bool DscIsEmptyLine(const char* line, std::uint32_t length) { return length > 0 && DscIsLineEnd(line[0]); }

// A line of nothing but blanks and tabs before its end.
inline bool DscIsBlankLine(const char* line, std::uint32_t length) {
  std::uint32_t at = 0;
  while (at < length && DscIsBlank(line[at])) ++at;
  return length > 0 && (at == length || DscIsLineEnd(line[at]));
}

// "%" followed by a blank, tab, CR or LF.
inline bool DscIsRemarkLine(const char* line, std::uint32_t length) {
  return length >= 2 && line[0] == '%' && (DscIsBlank(line[1]) || DscIsLineEnd(line[1]));
}

// Starts one of the sections that follow the header.
bool DscIsSectionStart(const char* line, std::uint32_t length);

// Length of the keyword's literal, for value offsets.
template <std::size_t N>
constexpr std::uint32_t DscKeywordLength(const char (&)[N]) {
  return N - 1;
}

}  // namespace pdffilter
