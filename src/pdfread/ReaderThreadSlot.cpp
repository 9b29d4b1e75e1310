// The reader's thread slot: the table through which references resolve
// while a document is open on the thread, and its release at the thread's
// end.

#include "pdfread/PdfDocument.h"
#include "pdfread/XRefTable.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

// The reader's thread slot, taken on first use and given back when the
// module is unloaded.  Process-wide and written without a lock, as the host
// calls one entry at a time per thread and the first document is opened
// before threads share the module.
constexpr platform::ThreadSlot kNoSlot = platform::kNoThreadSlot;
platform::ThreadSlot xrefSlot = kNoSlot;
bool slotTaken = false;
XRefTable* processXRef = nullptr;

platform::ThreadSlot readerSlot() {
  if (!slotTaken) {
    slotTaken = true;
    xrefSlot = platform::allocThreadSlot();
  }
  return xrefSlot;
}

}  // namespace

XRefTable* currentXRef() {
  platform::ThreadSlot slot = readerSlot();
  return slot == kNoSlot ? processXRef : static_cast<XRefTable*>(platform::threadSlotValue(slot));
}

void setCurrentXRef(XRefTable* table) {
  platform::ThreadSlot slot = readerSlot();
  if (slot == kNoSlot) {
    processXRef = table;
    return;
  }
  platform::setThreadSlotValue(slot, table);
  // The thread's end is then reported, so that a table left open is freed.
  if (table != nullptr) platform::noteThreadUse();
}

void releaseThreadXRef() {
  if (!slotTaken || xrefSlot == kNoSlot) return;
  auto* table = static_cast<XRefTable*>(platform::threadSlotValue(xrefSlot));
  if (table == nullptr) return;
  if (table->document_ != nullptr) {
    // The document destroys its table and clears the slot.
    delete table->document_;
    return;
  }
  platform::setThreadSlotValue(xrefSlot, nullptr);
  XRefTable::destroy(table);
}

void releaseReaderSlot() {
  if (!slotTaken) return;
  platform::freeThreadSlot(xrefSlot);
  xrefSlot = kNoSlot;
  slotTaken = false;
}

}  // namespace pdffilter
