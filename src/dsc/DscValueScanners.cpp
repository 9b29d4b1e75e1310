/*
 * Turns the text of a line into integers, reals and tokens, with no locale and no state kept
 * between calls. DscReadInt and DscReadReal both go through collect, which copies one run of
 * number characters into a local buffer; DscToInt or parseReal then converts that copy.
 * DscReadToken works on the text itself and decodes escapes as it goes. The consumed count covers
 * the blanks around a number, so a caller can add it to its offset and read the next value.
 */
#include "dsc/DscValueScanners.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "dsc/DscLineText.h"

namespace pdffilter {

namespace {

// One less than the size of digits, so a run that fills the whole window still leaves room for the
// NUL.
constexpr std::uint32_t kNumberWindow = 255;

// Signs are accepted anywhere in a run: "12-34" is collected and consumed whole, but the
// conversion stops at the second sign and gives 12.
bool isIntChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+'; }
bool isRealChar(char c) { return isIntChar(c) || c == '.' || c == 'e' || c == 'E'; }

// Blanks, the characters that belong to the number, blanks; the number's
// characters are copied into digits (NUL-terminated).
template <typename IsNumberChar>
std::uint32_t collect(const char* text, std::uint32_t length, IsNumberChar isNumberChar, char (&digits)[256],
                      std::uint32_t* consumed) {
  if (length > kNumberWindow) length = kNumberWindow;
  std::uint32_t i = 0;
  while (i < length && DscIsBlank(text[i])) ++i;
  std::uint32_t count = 0;
  if (i == length) {
    digits[0] = 0;
    *consumed = i;
    return 0;
  }
  while (i < length && isNumberChar(text[i])) digits[count++] = text[i++];
  digits[count] = 0;
  if (i == 0) {
    *consumed = 0;
    return 0;
  }
  while (i < length && DscIsBlank(text[i])) ++i;
  *consumed = i;
  return count;
}

// The value strtod gives for an out-of-range text, without its locale.
double parseReal(const char* text) {
  const char* begin = text;
  while (*begin == ' ' || (*begin >= '\t' && *begin <= '\r')) ++begin;
  // from_chars takes no leading plus, so the sign is removed here and applied again on return.
  bool negative = false;
  if (*begin == '+' || *begin == '-') {
    negative = *begin == '-';
    ++begin;
  }
  if (*begin == '+' || *begin == '-') return 0.0;  // a second sign is no number
  const char* end = begin + std::strlen(begin);
  double value = 0.0;
  auto result = std::from_chars(begin, end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small: strtod's infinity or zero.
    const char* exponent = std::strpbrk(begin, "eE");
    // "1e400" becomes infinity and "1e-400" becomes 0; the sign is added afterwards, so "-1e400"
    // gives minus infinity.
    bool tiny = exponent != nullptr && exponent[1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (result.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

}  // namespace

std::int32_t DscToInt(const char* text, std::uint32_t length) {
  std::uint32_t i = 0;
  while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  // The limit is 2147483648, one above the largest int32, so that "-2147483648" keeps its exact
  // value; without the minus it is lowered to 2147483647 below. Clamping after each digit also
  // keeps the 64-bit product from overflowing, however many digits follow.
  constexpr std::int64_t kLimit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
  while (i < length && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;
    ++i;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) value = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

std::int32_t DscReadInt(const char* text, std::uint32_t length, std::uint32_t* consumed) {
  char digits[256];
  std::uint32_t count = collect(text, length, isIntChar, digits, consumed);
  return DscToInt(digits, count);
}

double DscReadReal(const char* text, std::uint32_t length, std::uint32_t* consumed) {
  char digits[256];
  collect(text, length, isRealChar, digits, consumed);
  return parseReal(digits);
}

std::int32_t DscRoundPoints(double value) {
  // A NaN would fail both range tests below and reach the cast, which is undefined for it.
  // Infinities need no such test, as modf returns them as the whole part.
  if (std::isnan(value)) return 0;
  double whole = 0.0;
  // modf cuts towards zero and the fraction keeps the sign of the value, so negative values are
  // only truncated: 2.6 gives 3, 2.5 gives 2 and -2.7 gives -2.
  double fraction = std::modf(value, &whole);
  if (fraction > 0.5) whole += 1.0;
  if (whole >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (whole <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(whole);
}

float DscToFloat(double value) {
  // Converting a double outside the float range is undefined, hence the tests before the cast; a
  // NaN passes both and stays a NaN.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::max();
  if (value < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

char* DscReadToken(char* destination, std::uint32_t capacity, const char* text, std::uint32_t length,
                   std::uint32_t* consumed, bool* found) {
  if (capacity == 0) {
    if (consumed != nullptr) *consumed = 0;
    if (found != nullptr) *found = false;
    return destination;
  }
  // Room for the terminating NUL in every case.
  if (length >= capacity) length = capacity - 1;
  std::uint32_t i = 0;
  while (i < length && DscIsBlank(text[i])) ++i;
  bool parenthesised = i < length && text[i] == '(';
  std::uint32_t depth = 0;
  if (parenthesised) {
    depth = 1;
    ++i;
  }
  // Each byte written uses up at least one input byte, and the input was cut to capacity - 1, so
  // out needs no bound check of its own.
  std::uint32_t out = 0;
  while (i < length) {
    char c = text[i];
    if (DscIsLineEnd(c)) break;
    // The single space that ends a plain token is consumed with it, while a line end is left
    // unread.
    if (!parenthesised && c == ' ') {
      ++i;
      break;
    }
    if (parenthesised && c == '(') {
      ++depth;
    } else if (parenthesised && c == ')') {
      // Only the outermost pair is dropped; inner ones are copied, so "(a(b)c)" gives "a(b)c".
      // Escaped parentheses never get here and leave depth alone.
      if (--depth == 0) {
        ++i;
        break;
      }
    } else if (c == '\\' && i + 2 < length) {
      char e = text[i + 1];
      char decoded = 0;
      bool simple = true;
      switch (e) {
        case '(':
        case ')':
        case '\\': decoded = e; break;
        case 'b': decoded = 8; break;
        case 'f': decoded = 12; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        default: simple = false; break;
      }
      if (simple) {
        destination[out++] = decoded;
        i += 2;
        continue;
      }
      if (e >= '0' && e <= '7') {
        std::uint32_t j = i + 1;
        unsigned value = 0;
        // Takes one to three octal digits: "\101" gives 65, and "\777" gives 511, which the mask
        // reduces to 255.
        for (int digits = 0; digits < 3 && j < length && text[j] >= '0' && text[j] <= '7'; ++digits, ++j) {
          value = value * 8 + static_cast<unsigned>(text[j] - '0');
        }
        destination[out++] = static_cast<char>(value & 0xFF);
        i = j;
        continue;
      }
      // Not an escape: the backslash stays and the next byte is read as usual.
    }
    destination[out++] = c;
    ++i;
  }
  destination[out] = 0;
  if (consumed != nullptr) *consumed = i;
  if (found != nullptr) *found = parenthesised || out > 0;
  return destination;
}

// Stops at the first difference, which includes the NUL of the shorter string, so neither string
// is read past its end.
int DscCompareNoCase(const char* a, const char* b) {
  auto upper = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; };
  for (;; ++a, ++b) {
    int ca = upper(static_cast<unsigned char>(*a));
    int cb = upper(static_cast<unsigned char>(*b));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

}  // namespace pdffilter
