// The names font files give themselves: the first bytes as a file's head,
// and the naming table wherever the head's directory puts it inside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/FontFileNames.h"

using namespace pdffilter;

namespace {

[[noreturn]] void nameOutOfBounds() { std::abort(); }

void checkName(const char name[kFontNameSize]) {
  if (std::memchr(name, 0, kFontNameSize) == nullptr) nameOutOfBounds();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t head = size < kFontHeadBytes ? size : kFontHeadBytes;
  FontNameTable table;
  char name[kFontNameSize];
  switch (probeFontFile(data, head, &table)) {
    case FontFileKind::Type1:
      type1FontName(data, head, name);
      checkName(name);
      break;
    case FontFileKind::Sfnt:
      if (table.offset <= size && table.length <= size - table.offset) {
        sfntPostScriptName(data + table.offset, table.length, name);
        checkName(name);
      }
      break;
    case FontFileKind::NotAFont: break;
  }
  return 0;
}
