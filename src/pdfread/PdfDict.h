#pragma once

#include <cstdint>

#include "pdfread/PdfObject.h"

namespace pdffilter {

// One key and value of a dictionary; both belong to the dictionary.
struct DictEntry {
  char* key;
  PdfObject value;
};

// A reference-counted list of key/value entries in order of addition.
class PdfDict {
 public:
  // A new empty dictionary with one reference; null when memory runs out.
  static PdfDict* create();

  // Takes over the key text (allocated with malloc) and moves the value in;
  // a key already present is not looked for.  When memory runs out both are
  // freed and false returned.
  bool add(char* key, PdfObject* value);
  // The first entry with exactly this key: resolved, or copied as it
  // stands; null when there is none.
  void find(const char* key, PdfObject* out) const;
  void findRaw(const char* key, PdfObject* out) const;
  // Whether the first Type entry is, unresolved, the name text.
  bool hasType(const char* text) const;

  std::int32_t length() const { return length_; }
  const DictEntry& entry(std::int32_t index) const { return entries_[index]; }

  void release();

  std::int32_t refCount = 1;

 private:
  PdfDict() = default;
  ~PdfDict() = default;
  const PdfObject* lookup(const char* key) const;

  DictEntry* entries_ = nullptr;
  std::int32_t capacity_ = 0;
  std::int32_t length_ = 0;
};

}  // namespace pdffilter
