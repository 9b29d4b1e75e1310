#pragma once

#include <cstdint>

namespace pdffilter {

// What a stream in a chain is; 3 and 5 are not used by any class.
enum class StreamKind : std::int32_t {
  File = 0,
  AsciiHex = 1,
  Ascii85 = 2,
  RunLength = 4,
  Dct = 6,
  Flate = 7,
  Eof = 8,
};

}  // namespace pdffilter
