#pragma once

// A cross-reference table on a file held in memory, closed as the document
// closes it.
#include <cstdint>
#include <memory>
#include <string>

#include "pdfread/MemoryFile.h"
#include "pdfread/ParsedObject.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/FileStream.h"

namespace pdffilter::test {

class OpenTable {
 public:
  explicit OpenTable(const std::string& bytes, const char* user = nullptr, std::int32_t shift = 0)
      : file_(bytes), stream_(file_.get(), 0, -1, PdfObject::makeNull()) {
    if (shift != 0) stream_.shiftStart(shift);
    std::unique_ptr<PdfString> password(user != nullptr ? new PdfString(user) : nullptr);
    table_ = XRefTable::create(&stream_, nullptr, password.get(), -1, 0);
  }
  ~OpenTable() { XRefTable::destroy(table_); }
  XRefTable& operator*() { return *table_; }
  XRefTable* operator->() { return table_; }
  // The integer value of object num, or -1.
  std::int32_t integerObject(std::int32_t num, std::int32_t gen = 0) {
    PdfObject o = table_->loadObject(num, gen);
    return o.isInt() ? o.integer() : -1;
  }

 private:
  MemoryFile file_;
  FileStream stream_;
  XRefTable* table_;
};

}  // namespace pdffilter::test
