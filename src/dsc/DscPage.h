#pragma once

#include <cstdint>

#include "dsc/DscBBox.h"
#include "dsc/DscMatrix.h"
#include "dsc/DscMedia.h"

namespace pdffilter {

// One "%%Page:" of a document, with the page-level values found in it.
struct DscPage {
  std::int32_t ordinal;
  const char* label;
  std::uint32_t begin;  // start of the "%%Page:" line
  std::uint32_t end;    // end of the page's last line
  std::int32_t orientation;
  const DscMedia* media;  // not owned
  DscBBox* bbox;
  DscMatrix* viewingOrientation;
};

}  // namespace pdffilter
