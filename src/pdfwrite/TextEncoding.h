#pragma once

#include <cstdint>

namespace pdffilter {

// The text coding laid over stream data.
enum class TextEncoding : std::int32_t {
  Binary = 0,
  Ascii85 = 1,
  AsciiHex = 2,
};

}  // namespace pdffilter
