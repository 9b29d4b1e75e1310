// A document whose table points at the wrong bytes: its page tree is
// walked again over the rebuilt table, so that no page comes from the table
// as it was read and another from the rebuilt one.

#include <new>

#include "pdfread/PdfCatalog.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/XRefTable.h"

namespace pdffilter {

void PdfDocument::walkRebuiltTable(std::int32_t keptPage) {
  if (!xref_->rebuilt()) {
    if (ok_ != 0) return;
    const PdfObject root = xref_->loadObject(xref_->rootNum(), xref_->rootGen());
    if (root.isDict() || !xref_->rebuildLate(ReaderWarningKind::RootNotFound, xref_->rootNum(), xref_->rootGen(), 0)) {
      return;
    }
  }
  delete catalog_;
  catalog_ = nullptr;
  const PdfObject root = xref_->loadObject(xref_->rootNum(), xref_->rootGen());
  catalog_ = new (std::nothrow) PdfCatalog(root, keptPage);
  ok_ = catalog_ != nullptr && catalog_->ok() ? 1 : 0;
}

}  // namespace pdffilter
