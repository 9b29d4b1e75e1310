#include "pdfread/TableLink.h"

#include <new>

#include "pdfread/XRefTable.h"

namespace pdffilter {

TableLink* TableLink::create(XRefTable* table) { return new (std::nothrow) TableLink(table); }

PdfObject TableLink::resolve(const PdfObject& object) const {
  if (!object.isRef()) return object;
  if (table_ == nullptr) return PdfObject::makeNull();
  if (!resolving_) return object;
  return table_->loadObject(object.refNum(), object.refGen());
}

}  // namespace pdffilter
