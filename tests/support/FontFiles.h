#pragma once

// Small font files made for the tests: an sfnt file whose naming table
// holds the given PostScript names, and a Type 1 font's opening text.
#include <cstdint>
#include <string>

namespace pdffilter::test {

struct SfntName {
  std::uint16_t platform;  // 1 Macintosh, 3 Windows
  std::string text;        // ASCII; written as UTF-16 for Windows
};

// The file's bytes: the sfnt header, a table directory of one naming table
// and the table with a record of name 6 for each of names.
std::string sfntFile(const std::initializer_list<SfntName>& names);

// "%!PS-AdobeFont-1.0: <name>" and a font dictionary naming it; binary
// puts the text in a segment as the binary form does.
std::string type1File(const std::string& fontName, bool binary);

}  // namespace pdffilter::test
