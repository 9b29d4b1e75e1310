/*
 * Prepares file paths for the interpreter, as the text of a PostScript string or as a plain file
 * name. Both functions write to the caller's buffer and return false when the result and its
 * terminator do not fit.
 */
#include "interp/PostScriptString.h"

#include <cstdio>
#include <cstring>

namespace pdffilter {

bool escapeForString(const char* path, char* out, std::size_t size) {
  std::size_t n = 0;
  for (const auto* p = reinterpret_cast<const unsigned char*>(path); *p != 0; ++p) {
    // Room for the longest piece, an octal escape such as \351, and snprintf's terminator.
    char piece[5];
    std::size_t length;
    if (*p == '(' || *p == ')' || *p == '\\') {
      piece[0] = '\\';
      piece[1] = static_cast<char>(*p);
      length = 2;
    } else if (*p < 0x20 || *p > 0x7E) {
      std::snprintf(piece, sizeof piece, "\\%03o", *p);
      length = 4;
    } else {
      piece[0] = static_cast<char>(*p);
      length = 1;
    }
    // Using >= keeps a byte for the terminator: "a(b" becomes four characters and needs a size of
    // 5. On failure the output is left unterminated.
    if (n + length >= size) return false;
    std::memcpy(out + n, piece, length);
    n += length;
  }
  if (n >= size) return false;
  out[n] = 0;
  return true;
}

bool interpreterFileName(const char* path, char* out, std::size_t size) {
  // The prefix keeps a leading % or | from being the first character: "%x" becomes "./%x".
  bool special = path[0] == '%' || path[0] == '|';
  std::size_t length = std::strlen(path);
  std::size_t needed = length + (special ? 2 : 0) + 1;
  if (needed > size) return false;
  std::size_t n = 0;
  if (special) {
    out[n++] = '.';
    out[n++] = '/';
  }
  std::memcpy(out + n, path, length + 1);
  return true;
}

}  // namespace pdffilter
