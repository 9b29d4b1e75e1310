#pragma once

#include <cstdint>

#include "pdfread/PdfObject.h"

namespace pdffilter {

class PdfDict;

// The inheritable attributes of a page, resolved through its ancestry.
class PageAttributes {
 public:
  // The defaults (a US Letter media box, no crop box), or a copy of the
  // inherited attributes.
  explicit PageAttributes(const PageAttributes* inherited);
  PageAttributes(const PageAttributes&) = delete;
  PageAttributes& operator=(const PageAttributes&) = delete;

  // Takes MediaBox, CropBox, Rotate and Resources from a node or page, and
  // UserUnit from a page (a node's is not inherited).
  void apply(const PdfDict& dict);
  // Becomes a copy of other (resources shared).
  void assign(const PageAttributes& other);

  double mediaBox[4] = {0, 0, 612, 792};        // x1, y1, x2, y2 in points
  double cropBox[4] = {0, 0, 0, 0};             // all 0: no crop box
  std::int32_t rotate = 0;                      // 0..359
  double userUnit = 1;                          // points per unit of the boxes
  PdfObject resources = PdfObject::makeNull();  // a dictionary or null
};

}  // namespace pdffilter
