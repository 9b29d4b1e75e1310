/*
 * Builds small font files as byte strings in memory. The sfnt builder gathers name records and
 * their text in two strings side by side, and writes the headers once the sizes are known; the
 * Type 1 builder fills in a text template. Numbers in the sfnt file go through put16 and put32,
 * high byte first.
 */
#include "support/FontFiles.h"

#include <vector>

namespace pdffilter::test {

namespace {

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value >> 8 & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xFFFF);
}

}  // namespace

std::string sfntFile(const std::initializer_list<SfntName>& names) {
  std::string storage;
  std::string records;
  for (const SfntName& name : names) {
    std::string text;
    for (char c : name.text) {
      if (name.platform != 1) text += '\0';
      text += c;
    }
    put16(records, name.platform);
    put16(records, name.platform == 1 ? 0 : 1);
    put16(records, name.platform == 1 ? 0 : 0x409);
    put16(records, 6);
    put16(records, static_cast<std::uint32_t>(text.size()));
    // The offset counts from the start of the storage, so it is taken before the text is added:
    // Windows names "Ab" and "C" have lengths 4 and 2, offsets 0 and 4.
    put16(records, static_cast<std::uint32_t>(storage.size()));
    storage += text;
  }
  std::string table;
  put16(table, 0);
  put16(table, static_cast<std::uint32_t>(names.size()));
  // The storage follows the 6-byte header and the 12-byte records, so with one name it starts at
  // 18.
  put16(table, static_cast<std::uint32_t>(6 + records.size()));
  table += records + storage;

  std::string file;
  put32(file, 0x00010000);
  put16(file, 1);
  put16(file, 16);
  put16(file, 0);
  put16(file, 0);
  file += "name";
  put32(file, 0);
  put32(file, 12 + 16);
  put32(file, static_cast<std::uint32_t>(table.size()));
  return file + table;
}

std::string type1File(const std::string& fontName, bool binary) {
  std::string text = "%!PS-AdobeFont-1.0: " + fontName + " 001.000\n%%Title: " + fontName +
                     "\n11 dict begin\n/FontInfo 8 dict dup begin end readonly def\n/FontName /" + fontName +
                     " def\n/PaintType 0 def\n";
  if (!binary) return text;
  std::string file = "\x80\x01";
  const auto length = static_cast<std::uint32_t>(text.size());
  // The segment's length goes low byte first, unlike the sfnt numbers: 300 is written 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) file += static_cast<char>(length >> shift & 0xFF);
  return file + text;
}

}  // namespace pdffilter::test
