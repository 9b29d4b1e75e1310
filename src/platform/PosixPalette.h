#pragma once

// The POSIX layer's logical palette: what a palette handle points to.  The
// host kit's kernel reads it when a palette is given to a bitmap.
#include <cstdint>

namespace pdffilter::platform {

struct PosixPalette {
  std::uint32_t count;
  std::uint8_t entries[256 * 4];  // red, green, blue, flags
};

}  // namespace pdffilter::platform
