#pragma once

#include <cstdint>

namespace pdffilter {

// A bounding box in PostScript points, already rounded to whole points.
struct DscBBox {
  std::int32_t llx;
  std::int32_t lly;
  std::int32_t urx;
  std::int32_t ury;
};

}  // namespace pdffilter
