#pragma once

#include <cstdint>

#include "pdfread/PdfObject.h"

namespace pdffilter {

// One key and value of a dictionary; both belong to the dictionary.
struct DictEntry {
  char* key;
  PdfObject value;
};

// Key/value entries in order of addition, shared by the objects that hold
// the dictionary (PdfObject counts them) and read-only while shared.  Its
// references resolve through the table of the document it was read from.
class PdfDict {
 public:
  PdfDict(const PdfDict&) = delete;
  PdfDict& operator=(const PdfDict&) = delete;

  // Takes over the key name's text and moves the value in; a key already
  // present is not looked for.  A key that is no name, or memory running
  // out, lets both go and returns false.
  bool add(PdfObject&& key, PdfObject&& value);
  // The first entry with exactly this key: resolved, or as it stands; null
  // when there is none.
  PdfObject find(const char* key) const;
  PdfObject findRaw(const char* key) const;
  // Whether the first Type entry is, unresolved, the name text.
  bool hasType(const char* text) const;

  std::int32_t length() const { return length_; }
  const DictEntry& entry(std::int32_t index) const { return entries_[index]; }
  // The value of entry index, resolved.
  PdfObject valueAt(std::int32_t index) const;
  // How many objects share the dictionary.
  std::int32_t holders() const { return holders_; }

 private:
  friend class PdfObject;

  explicit PdfDict(TableLink* link);
  ~PdfDict();
  PdfDict* clone() const;
  const PdfObject* lookup(const char* key) const;
  PdfObject resolved(const PdfObject& value) const;

  // The first entries live in the dictionary itself: most dictionaries (a
  // page, its resources) hold no more, and take one allocation.
  static constexpr std::int32_t kOwnEntries = 8;
  alignas(DictEntry) unsigned char ownEntries_[kOwnEntries * sizeof(DictEntry)];
  DictEntry* entries_ = reinterpret_cast<DictEntry*>(ownEntries_);
  std::int32_t capacity_ = kOwnEntries;
  std::int32_t length_ = 0;
  std::int32_t holders_ = 1;
  TableLink* link_;
};

}  // namespace pdffilter
