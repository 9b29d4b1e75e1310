/*
 * Decides through one shared check whether a page dictionary's Annots and Contents have usable
 * kinds, and keeps both in the page beside the attributes it owns.
 */
#include "pdfread/PdfPage.h"

#include "pdfread/PdfDict.h"

namespace pdffilter {

namespace {

bool acceptable(const PdfObject& value) { return value.isNull() || value.isArray() || value.isRef(); }

// Annots and Contents as found; both null when either has a wrong kind.
bool readEntries(const PdfDict& dict, PdfObject* annotations, PdfObject* contents) {
  *annotations = dict.findRaw("Annots");
  // The entries are fetched raw, so a reference passes whatever it points to; Contents is not
  // looked up once Annots has failed.
  if (acceptable(*annotations)) {
    *contents = dict.findRaw("Contents");
    if (acceptable(*contents)) return true;
  }
  *annotations = PdfObject::makeNull();
  *contents = PdfObject::makeNull();
  return false;
}

}  // namespace

bool PdfPage::entriesAcceptable(const PdfDict& dict) {
  PdfObject annotations, contents;
  return readEntries(dict, &annotations, &contents);
}

PdfPage::PdfPage(std::int32_t number, const PdfDict& dict, PageAttributes* attributes)
    : number_(number), attributes_(attributes) {
  if (!readEntries(dict, &annotations_, &contents_)) ok_ = 0;
}

PdfPage::~PdfPage() { delete attributes_; }

}  // namespace pdffilter
