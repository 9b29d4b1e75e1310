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

// A name is terminated whatever the answer, and empty when there is none.
void checkName(bool found, const char name[kFontNameSize]) {
  if (std::memchr(name, 0, kFontNameSize) == nullptr) nameOutOfBounds();
  if (!found && name[0] != 0) nameOutOfBounds();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t head = size < kFontHeadBytes ? size : kFontHeadBytes;
  FontNameTable table;
  // Filled, so that a name left unterminated shows at once and not only
  // where an earlier input happened to leave no zero byte in its place.
  char name[kFontNameSize];
  std::memset(name, '#', sizeof name);
  switch (probeFontFile(data, head, &table)) {
    case FontFileKind::Type1: checkName(type1FontName(data, head, name), name); break;
    case FontFileKind::Sfnt:
      if (table.offset <= size && table.length <= size - table.offset) {
        checkName(sfntPostScriptName(data + table.offset, table.length, name), name);
      }
      break;
    case FontFileKind::NotAFont: break;
  }
  return 0;
}
