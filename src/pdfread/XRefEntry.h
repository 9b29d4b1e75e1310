#pragma once

#include <cstdint>

namespace pdffilter {

// Where one indirect object starts, relative to the document's window start.
struct XRefEntry {
  std::int32_t offset;  // -1: not known
  std::int32_t generation;
  std::int32_t inUse;  // 1 for n (or found by a rebuild), 0 for f
};

}  // namespace pdffilter
