#pragma once

#include <cstdint>

#include "pdfread/PageAttributes.h"
#include "pdfread/PdfObject.h"

namespace pdffilter {

class PdfDict;

// One page of the page list: its number and its resolved attributes.
class PdfPage {
 public:
  // Takes over the attributes.  Annots and Contents must be absent, arrays
  // or references; anything else leaves the page not ok.
  PdfPage(std::int32_t number, const PdfDict& dict, PageAttributes* attributes);
  PdfPage(const PdfPage&) = delete;
  PdfPage& operator=(const PdfPage&) = delete;
  ~PdfPage();

  // What makes a page dictionary a usable page: Annots and Contents
  // absent, arrays or references.
  static bool entriesAcceptable(const PdfDict& dict);

  std::int32_t number() const { return number_; }
  const PageAttributes& attributes() const { return *attributes_; }
  bool ok() const { return ok_ != 0; }

 private:
  std::int32_t number_;
  PageAttributes* attributes_;
  std::int32_t ok_ = 1;
  PdfObject annotations_;
  PdfObject contents_;
};

}  // namespace pdffilter
