/*
 * Keeps entries in one growable block and finds them by a linear search from the front. add does
 * not look for duplicates, so of two entries with the same key the earlier one is found.
 */
#include "pdfread/PdfDict.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "pdfread/ContainerGrowth.h"

namespace pdffilter {

PdfDict* PdfDict::create() { return new (std::nothrow) PdfDict(); }

bool PdfDict::add(char* key, PdfObject* value) {
  void* block = entries_;
  if (!growForOneMore(&block, &capacity_, length_, sizeof(DictEntry))) {
    releaseText(key);
    value->free();
    return false;
  }
  entries_ = static_cast<DictEntry*>(block);
  entries_[length_].key = key;
  value->moveTo(&entries_[length_].value);
  ++length_;
  return true;
}

// The result points into the entry block, so it holds only until the next add or the last release.
const PdfObject* PdfDict::lookup(const char* key) const {
  for (std::int32_t i = 0; i < length_; ++i) {
    const char* stored = entries_[i].key;
    if (stored[0] == key[0] && std::strcmp(stored, key) == 0) return &entries_[i].value;
  }
  return nullptr;
}

void PdfDict::find(const char* key, PdfObject* out) const {
  if (const PdfObject* value = lookup(key)) {
    value->resolve(out);
  } else {
    // A miss still sets out, so callers can test and free it without asking whether the key was
    // there.
    out->initNull();
  }
}

void PdfDict::findRaw(const char* key, PdfObject* out) const {
  if (const PdfObject* value = lookup(key)) {
    value->copy(out);
  } else {
    out->initNull();
  }
}

bool PdfDict::hasType(const char* text) const {
  const PdfObject* value = lookup("Type");
  return value != nullptr && value->isName(text);
}

void PdfDict::release() {
  if (--refCount > 0) return;
  for (std::int32_t i = 0; i < length_; ++i) {
    releaseText(entries_[i].key);
    entries_[i].value.free();
  }
  std::free(entries_);
  delete this;
}

}  // namespace pdffilter
