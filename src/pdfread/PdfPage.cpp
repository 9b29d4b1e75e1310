#include "pdfread/PdfPage.h"

#include "pdfread/PdfDict.h"

namespace pdffilter {

namespace {

bool acceptable(const PdfObject& value) { return value.isNull() || value.isArray() || value.isRef(); }

}  // namespace

PdfPage::PdfPage(std::int32_t number, const PdfDict& dict, PageAttributes* attributes)
    : number_(number), attributes_(attributes) {
  dict.findRaw("Annots", &annotations_);
  if (!acceptable(annotations_)) {
    annotations_.free();
    annotations_.initNull();
    contents_.initNull();
    ok_ = 0;
    return;
  }
  dict.findRaw("Contents", &contents_);
  if (!acceptable(contents_)) {
    contents_.free();
    contents_.initNull();
    ok_ = 0;
  }
}

PdfPage::~PdfPage() {
  delete attributes_;
  annotations_.free();
  contents_.free();
}

}  // namespace pdffilter
