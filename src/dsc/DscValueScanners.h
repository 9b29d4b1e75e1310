#pragma once

// The value scanners shared by every section handler.  None reads past the
// length it is given.
#include <cstdint>

namespace pdffilter {

// Integer and real scanners: blanks, the number, blanks.  consumed is 0 when
// nothing is readable.  Only the first 255 bytes of the text are looked at.
std::int32_t DscReadInt(const char* text, std::uint32_t length, std::uint32_t* consumed);
double DscReadReal(const char* text, std::uint32_t length, std::uint32_t* consumed);

// A token, plain (ends at a space) or parenthesised, into destination, which
// has room for capacity bytes; the token holds at most capacity - 1 bytes and
// is always NUL-terminated.  found (optional) tells whether a token was there
// at all: a non-empty one or a parenthesised one, "()" included.
char* DscReadToken(char* destination, std::uint32_t capacity, const char* text, std::uint32_t length,
                   std::uint32_t* consumed, bool* found = nullptr);

// 0 when equal ignoring ASCII case, else the difference of the first
// differing upper-cased characters.
int DscCompareNoCase(const char* a, const char* b);

// The decimal conversion of atoi over at most length bytes, saturated to the
// int range instead of overflowing.
std::int32_t DscToInt(const char* text, std::uint32_t length);

// Whole part, plus one when the fraction is greater than 0.5; saturated to
// the int range.
std::int32_t DscRoundPoints(double value);

// A real as a 32-bit real, saturated instead of overflowing.
float DscToFloat(double value);

}  // namespace pdffilter
