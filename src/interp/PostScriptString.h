#pragma once

// A byte-text path as the body of a PostScript string: the interpreter
// reads back exactly the bytes of the path.
#include <cstddef>

namespace pdffilter {

// Room for a path of 263 bytes whose every byte needs an escape.
constexpr std::size_t kEscapedPathSize = 4 * 263 + 1;

// Writes the text to place between "(" and ")": "(", ")" and backslash get
// a backslash before them, control bytes and bytes above 0x7E are written
// as octal escapes (a line end inside a string would be changed on
// reading).  False when out cannot hold it.
bool escapeForString(const char* path, char* out, std::size_t size);

// The interpreter takes a name that begins with "%" as a device and one
// that begins with "|" as a pipe: such a name is given as "./name", which
// denotes the file itself.  False when out cannot hold it.
bool interpreterFileName(const char* path, char* out, std::size_t size);

}  // namespace pdffilter
