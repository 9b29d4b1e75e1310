#pragma once

#include <cstdint>

#include "pdfread/PdfObject.h"

namespace pdffilter {

// A reference-counted list of objects, shared by the objects that hold it.
class PdfArray {
 public:
  // A new empty array with one reference; null when memory runs out.
  static PdfArray* create();

  // Moves the object in as the new last element.  When memory runs out the
  // object is freed instead and false returned.
  bool append(PdfObject* object);
  // The element resolved, or copied as it stands; index within 0..length-1.
  void at(std::int32_t index, PdfObject* out) const;
  void atRaw(std::int32_t index, PdfObject* out) const;
  std::int32_t length() const { return length_; }
  std::int32_t capacity() const { return capacity_; }

  // Drops one reference; the last one frees the elements and the array.
  void release();

  std::int32_t refCount = 1;

 private:
  PdfArray() = default;
  ~PdfArray() = default;

  PdfObject* elements_ = nullptr;
  std::int32_t capacity_ = 0;
  std::int32_t length_ = 0;
};

}  // namespace pdffilter
