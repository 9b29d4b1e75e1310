#include "pdfread/PageAttributes.h"

#include <utility>

#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"

namespace pdffilter {

namespace {

// A box of exactly four elements replaces the coordinates that are numbers.
void applyBox(const PdfDict& dict, const char* key, double box[4]) {
  const PdfObject value = dict.find(key);
  if (value.isArray() && value.array()->length() == 4) {
    for (std::int32_t i = 0; i < 4; ++i) {
      const PdfObject element = value.array()->at(i);
      if (element.isNum()) box[i] = element.number();
    }
  }
}

}  // namespace

PageAttributes::PageAttributes(const PageAttributes* inherited) {
  if (inherited != nullptr) assign(*inherited);
}

void PageAttributes::assign(const PageAttributes& other) {
  if (&other == this) return;
  for (int i = 0; i < 4; ++i) {
    mediaBox[i] = other.mediaBox[i];
    cropBox[i] = other.cropBox[i];
  }
  rotate = other.rotate;
  userUnit = other.userUnit;
  resources = other.resources;
}

void PageAttributes::apply(const PdfDict& dict) {
  applyBox(dict, "MediaBox", mediaBox);
  applyBox(dict, "CropBox", cropBox);
  const PdfObject rotation = dict.find("Rotate");
  if (rotation.isInt()) rotate = rotation.integer();
  rotate %= 360;
  if (rotate < 0) rotate += 360;
  // A unit beyond this many points is none: the limit the format's
  // readers share.
  constexpr double kLargestUserUnit = 75000;
  userUnit = 1;
  if (dict.find("Kids").isNull()) {
    const PdfObject unit = dict.find("UserUnit");
    if (unit.isNum() && unit.number() > 0 && unit.number() <= kLargestUserUnit) userUnit = unit.number();
  }
  PdfObject found = dict.find("Resources");
  if (found.isDict()) resources = std::move(found);
}

}  // namespace pdffilter
