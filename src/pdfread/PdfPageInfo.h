#pragma once

#include <cstdint>

namespace pdffilter {

// What the page query reports of one page.
struct PdfPageInfo {
  std::int32_t pageCount;
  float width;  // pixels
  float height;
  // In: -1 asks for the depth of the page's single image; any other value
  // is left as it is.  Out: the depth found (-1 when none was).
  std::int32_t bitsPerPixel;
  std::int32_t rotation;  // degrees, 0..359
  float cropOriginY;      // pixels
  float cropOriginX;
};

}  // namespace pdffilter
