#pragma once

namespace pdffilter {

// The matrix of "%%ViewingOrientation:", kept as written.
struct DscMatrix {
  float xx;
  float xy;
  float yx;
  float yy;
};

}  // namespace pdffilter
