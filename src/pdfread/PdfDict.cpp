#include "pdfread/PdfDict.h"

#include <cstring>
#include <new>
#include <utility>

#include "pdfread/ContainerGrowth.h"
#include "pdfread/TableLink.h"

namespace pdffilter {

PdfDict::PdfDict(TableLink* link) : link_(link) {
  if (link_ != nullptr) link_->retain();
}

PdfDict::~PdfDict() {
  for (std::int32_t i = 0; i < length_; ++i) {
    releaseText(entries_[i].key);
    entries_[i].~DictEntry();
  }
  if (entries_ != reinterpret_cast<DictEntry*>(ownEntries_)) ::operator delete(entries_);
  if (link_ != nullptr) link_->release();
}

PdfDict* PdfDict::clone() const {
  auto* copy = new (std::nothrow) PdfDict(link_);
  if (copy == nullptr) return nullptr;
  for (std::int32_t i = 0; i < length_; ++i) {
    PdfObject key = PdfObject::makeName(makeText(entries_[i].key, std::strlen(entries_[i].key)));
    if (!copy->add(std::move(key), PdfObject(entries_[i].value))) {
      delete copy;
      return nullptr;
    }
  }
  return copy;
}

bool PdfDict::add(PdfObject&& key, PdfObject&& value) {
  if (key.kind() != ObjectKind::Name || !growForOneMore(&entries_, &capacity_, length_, ownEntries_)) {
    key = PdfObject();
    value = PdfObject();
    return false;
  }
  new (&entries_[length_]) DictEntry{key.takeText(), std::move(value)};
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

PdfObject PdfDict::resolved(const PdfObject& value) const { return link_ != nullptr ? link_->resolve(value) : value; }

PdfObject PdfDict::find(const char* key) const {
  const PdfObject* value = lookup(key);
  return value != nullptr ? resolved(*value) : PdfObject::makeNull();
}

PdfObject PdfDict::findRaw(const char* key) const {
  const PdfObject* value = lookup(key);
  return value != nullptr ? *value : PdfObject::makeNull();
}

PdfObject PdfDict::valueAt(std::int32_t index) const { return resolved(entries_[index].value); }

bool PdfDict::hasType(const char* text) const {
  const PdfObject* value = lookup("Type");
  return value != nullptr && value->isName(text);
}

}  // namespace pdffilter
