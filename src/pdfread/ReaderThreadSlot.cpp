// The reader's thread slot: the list of the tables (and so the documents)
// opened on the thread and still open, and their release at the thread's
// end.  References never go through the slot: they resolve through the
// table of their own document.

#include <atomic>
#include <new>

#include "pdfread/PdfDocument.h"
#include "pdfread/XRefTable.h"
#include "platform/Platform.h"

namespace pdffilter {

// The tables one thread opened, newest first.  Made with the thread's first
// table, and freed when its last one closes on the thread or at the
// thread's end.  A table closed on another thread leaves this list all the
// same, while the list's own thread may be adding to it: lists change under
// one lock, held for the few links changed.
struct ThreadTables {
  XRefTable* first = nullptr;

  void add(XRefTable* table) {
    table->threadTables_ = this;
    table->nextOnThread_ = first;
    if (first != nullptr) first->previousOnThread_ = table;
    first = table;
  }
  void remove(XRefTable* table) {
    if (table->previousOnThread_ != nullptr) {
      table->previousOnThread_->nextOnThread_ = table->nextOnThread_;
    } else {
      first = table->nextOnThread_;
    }
    if (table->nextOnThread_ != nullptr) table->nextOnThread_->previousOnThread_ = table->previousOnThread_;
    table->threadTables_ = nullptr;
    table->previousOnThread_ = table->nextOnThread_ = nullptr;
  }
  std::int32_t count() const {
    std::int32_t tables = 0;
    for (const XRefTable* table = first; table != nullptr; table = table->nextOnThread_) ++tables;
    return tables;
  }
};

namespace {

// The reader's thread slot, taken by the first thread to open a document
// and given back when the module is unloaded.
constexpr platform::ThreadSlot kNoSlot = platform::kNoThreadSlot;
platform::ThreadSlot tablesSlot = kNoSlot;
std::atomic<bool> slotTaken{false};
platform::ShortLock slotLock;
// Guards every list's links, the stand-in's among them.
platform::ShortLock tablesLock;
// Stands in for every thread's list when no slot can be had.
ThreadTables processTables;

platform::ThreadSlot readerSlot() {
  if (!slotTaken.load(std::memory_order_acquire)) {
    platform::ShortLockHold hold(slotLock);
    if (!slotTaken.load(std::memory_order_relaxed)) {
      tablesSlot = platform::allocThreadSlot();
      slotTaken.store(true, std::memory_order_release);
    }
  }
  return tablesSlot;
}

// The calling thread's list, or none before its first table.
ThreadTables* ownTables() {
  platform::ThreadSlot slot = readerSlot();
  return slot == kNoSlot ? &processTables : static_cast<ThreadTables*>(platform::threadSlotValue(slot));
}

void dropOwnTables(ThreadTables* tables) {
  if (tables == &processTables) return;
  platform::setThreadSlotValue(tablesSlot, nullptr);
  delete tables;
}

}  // namespace

void XRefTable::noteOpened() {
  ThreadTables* tables = ownTables();
  if (tables == nullptr) {
    tables = new (std::nothrow) ThreadTables;
    // Without a list the table is still usable; only the thread's end does
    // not see it.
    if (tables == nullptr) return;
    platform::setThreadSlotValue(tablesSlot, tables);
    // The thread's end is then reported, so that what is left open is freed.
    platform::noteThreadUse();
  }
  platform::ShortLockHold hold(tablesLock);
  tables->add(this);
}

void XRefTable::noteClosed() {
  bool emptied = false;
  ThreadTables* tables = nullptr;
  {
    platform::ShortLockHold hold(tablesLock);
    tables = threadTables_;
    if (tables == nullptr) return;
    tables->remove(this);
    emptied = tables->first == nullptr;
  }
  // A list emptied on its own thread goes; one emptied from another thread
  // stays for its thread to use again or to free at its end.  Only the own
  // thread adds to its list, so an empty own list stays empty meanwhile.
  if (emptied && tables == ownTables()) dropOwnTables(tables);
}

std::int32_t openTablesOnThisThread() {
  if (!slotTaken.load(std::memory_order_acquire)) return 0;
  const ThreadTables* tables = ownTables();
  platform::ShortLockHold hold(tablesLock);
  return tables != nullptr ? tables->count() : 0;
}

void releaseThreadDocuments() {
  if (!slotTaken.load(std::memory_order_acquire) || tablesSlot == kNoSlot) return;
  auto* tables = static_cast<ThreadTables*>(platform::threadSlotValue(tablesSlot));
  if (tables == nullptr) return;
  for (;;) {
    XRefTable* table = nullptr;
    {
      platform::ShortLockHold hold(tablesLock);
      table = tables->first;
    }
    if (table == nullptr) break;
    // A document destroys its table, which leaves the list; the last one to
    // leave frees the list (tables from other threads may leave meanwhile,
    // so which one is last is known only afterwards).
    if (table->document_ != nullptr) {
      delete table->document_;
    } else {
      XRefTable::destroy(table);
    }
    if (platform::threadSlotValue(tablesSlot) != tables) return;
  }
  dropOwnTables(tables);
}

void releaseReaderSlot() {
  platform::ShortLockHold hold(slotLock);
  if (!slotTaken.load(std::memory_order_relaxed)) return;
  platform::freeThreadSlot(tablesSlot);
  tablesSlot = kNoSlot;
  slotTaken.store(false, std::memory_order_release);
}

}  // namespace pdffilter
