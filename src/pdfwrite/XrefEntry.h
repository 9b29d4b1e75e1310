#pragma once

#include <cstdint>

namespace pdffilter {

// Where an object written by this request begins.
struct XrefEntry {
  std::int32_t offset;
  std::int32_t objectNumber;
};

}  // namespace pdffilter
