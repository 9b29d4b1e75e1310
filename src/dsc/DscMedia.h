#pragma once

#include "dsc/DscBBox.h"

namespace pdffilter {

// One medium: declared by the document or a row of the built-in paper table.
// Texts live in the document's string pool (or are constants for the table).
struct DscMedia {
  const char* name;
  float width;   // points
  float height;  // points
  float weight;
  const char* colour;
  const char* type;
  DscBBox* mediaBox;  // owned when the medium belongs to a document
};

}  // namespace pdffilter
