/*
 * Reads a page's Annots and Contents and judges the page by their kinds; the static check and the
 * constructor share one reader, so their verdicts agree.
 */
#include "pdfread/PdfPage.h"

#include "pdfread/PdfDict.h"

namespace pdffilter {

namespace {

// A reference passes unresolved, whatever kind of object it names.
bool acceptable(const PdfObject& value) { return value.isNull() || value.isArray() || value.isRef(); }

// Annots and Contents as found; both null when either has a wrong kind.
bool readEntries(const PdfDict& dict, PdfObject* annotations, PdfObject* contents) {
  dict.findRaw("Annots", annotations);
  if (acceptable(*annotations)) {
    dict.findRaw("Contents", contents);
    if (acceptable(*contents)) return true;
    contents->free();
  }
  // initNull only sets the kind, so a payload not freed first would leak.
  annotations->free();
  annotations->initNull();
  contents->initNull();
  return false;
}

}  // namespace

bool PdfPage::entriesAcceptable(const PdfDict& dict) {
  HeldObject annotations, contents;
  return readEntries(dict, &annotations, &contents);
}

PdfPage::PdfPage(std::int32_t number, const PdfDict& dict, PageAttributes* attributes)
    : number_(number), attributes_(attributes) {
  if (!readEntries(dict, &annotations_, &contents_)) ok_ = 0;
}

PdfPage::~PdfPage() {
  delete attributes_;
  // Plain PdfObject members have no destructor to release their payloads.
  annotations_.free();
  contents_.free();
}

}  // namespace pdffilter
