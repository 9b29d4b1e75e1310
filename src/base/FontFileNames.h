#pragma once

// The names font files give themselves: what the interpreter would find
// by opening every file of a fonts folder, read once so that a map of names
// to files can stand in for that search.
#include <cstddef>
#include <cstdint>

namespace pdffilter {

enum class FontFileKind {
  NotAFont,
  // An sfnt file (TrueType outlines, or OpenType with compact outlines):
  // its name is in the naming table, wherever the table directory puts it.
  Sfnt,
  // A Type 1 font, in text or in the segmented binary form: its name is a
  // /FontName entry near the start.
  Type1,
};

struct FontNameTable {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// The largest naming table read, and the start of a file that must hold a
// Type 1 font's name or an sfnt file's table directory.
constexpr std::uint32_t kMaxFontNameTable = 64 * 1024;
constexpr std::size_t kFontHeadBytes = 16 * 1024;

// A PostScript font name, at most 127 characters, terminated.
constexpr std::size_t kFontNameSize = 128;

// What a file's first bytes say it is; for an sfnt file, where its naming
// table lies (a table past kMaxFontNameTable bytes counts as none).
FontFileKind probeFontFile(const std::uint8_t* head, std::size_t size, FontNameTable* names);

// The PostScript name (name 6) of an sfnt naming table, in the Windows
// Unicode or the Macintosh Roman record; false when neither is there or
// the name holds a character a PostScript name may not.  Both readers
// leave out terminated, and empty when they answer false.
bool sfntPostScriptName(const std::uint8_t* table, std::size_t size, char out[kFontNameSize]);

// The /FontName of a Type 1 font's first bytes.
bool type1FontName(const std::uint8_t* head, std::size_t size, char out[kFontNameSize]);

}  // namespace pdffilter
