#pragma once

// What the containers of one document hold of the table they were read
// from: their references resolve through it, and only through it.  The
// table says when it lets them resolve (not while it is still being read),
// and cuts the link when it goes, so that an object kept longer than its
// document resolves its references to null instead of reaching a freed
// table.  Counted by the table and by every container that holds it; a
// document is used by one thread at a time, so the count is a plain one.
#include <cstdint>

#include "pdfread/PdfObject.h"

namespace pdffilter {

class XRefTable;

class TableLink {
 public:
  // A link to table with one count (the table's), not resolving yet; none
  // when memory runs out.
  static TableLink* create(XRefTable* table);
  TableLink(const TableLink&) = delete;
  TableLink& operator=(const TableLink&) = delete;

  void retain() { ++holders_; }
  void release() {
    if (--holders_ == 0) delete this;
  }

  // A reference: the object it names while the table resolves, the
  // reference itself while the table is being read, null once the table is
  // gone.  Anything else: a copy.
  PdfObject resolve(const PdfObject& object) const;

  void attach(XRefTable* table) { table_ = table; }
  void setResolving(bool resolving) { resolving_ = resolving; }
  bool resolving() const { return resolving_ && table_ != nullptr; }
  // The table goes: references resolve to null from now on.
  void cut() { table_ = nullptr; }

 private:
  explicit TableLink(XRefTable* table) : table_(table) {}
  ~TableLink() = default;

  XRefTable* table_;
  bool resolving_ = false;
  std::int32_t holders_ = 1;
};

}  // namespace pdffilter
