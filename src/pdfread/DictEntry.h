#pragma once

#include "pdfread/PdfObject.h"

namespace pdffilter {

// One key and value of a dictionary; both belong to the dictionary.
struct DictEntry {
  char* key;
  PdfObject value;
};

}  // namespace pdffilter
