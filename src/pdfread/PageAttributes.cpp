/*
 * Builds up a page's attributes from the root of the tree downwards. An object starts from the
 * defaults or from its parent's values, and apply lays one dictionary over them, so the value
 * nearest the page wins. An entry that is missing or of the wrong type leaves the inherited value
 * standing.
 */
#include "pdfread/PageAttributes.h"

#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"

namespace pdffilter {

namespace {

// A box of exactly four elements replaces the coordinates that are numbers.
void applyBox(const PdfDict& dict, const char* key, double box[4]) {
  PdfObject value;
  dict.find(key, &value);
  if (value.isArray() && value.array->length() == 4) {
    for (std::int32_t i = 0; i < 4; ++i) {
      PdfObject element;
      value.array->at(i, &element);
      if (element.isNum()) box[i] = element.number();
      element.free();
    }
  }
  value.free();
}

}  // namespace

PageAttributes::PageAttributes(const PageAttributes* inherited) {
  resources.initNull();
  if (inherited != nullptr) assign(*inherited);
}

void PageAttributes::assign(const PageAttributes& other) {
  // Without this test, free below would drop the very resources that are copied next.
  if (&other == this) return;
  for (int i = 0; i < 4; ++i) {
    mediaBox[i] = other.mediaBox[i];
    cropBox[i] = other.cropBox[i];
  }
  rotate = other.rotate;
  resources.free();
  other.resources.copy(&resources);
}

PageAttributes::~PageAttributes() { resources.free(); }

void PageAttributes::apply(const PdfDict& dict) {
  applyBox(dict, "MediaBox", mediaBox);
  applyBox(dict, "CropBox", cropBox);
  PdfObject value;
  dict.find("Rotate", &value);
  if (value.isInt()) rotate = value.integer;
  value.free();
  // The remainder keeps the sign, so -90 stays -90 and then becomes 270, while 450 gives 90.
  rotate %= 360;
  if (rotate < 0) rotate += 360;
  dict.find("Resources", &value);
  if (value.isDict()) {
    resources.free();
    value.moveTo(&resources);
  }
  value.free();
}

}  // namespace pdffilter
