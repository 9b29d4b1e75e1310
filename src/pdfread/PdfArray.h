#pragma once

#include <cstdint>

#include "pdfread/PdfObject.h"

namespace pdffilter {

// A list of objects, shared by the objects that hold it (PdfObject counts
// them) and read-only while shared.  Its references resolve through the
// table of the document it was read from.
class PdfArray {
 public:
  PdfArray(const PdfArray&) = delete;
  PdfArray& operator=(const PdfArray&) = delete;

  // Moves the object in as the new last element.  When memory runs out the
  // object is let go instead and false returned.
  bool append(PdfObject&& object);
  // The element resolved, or as it stands; index within 0..length-1.
  PdfObject at(std::int32_t index) const;
  PdfObject atRaw(std::int32_t index) const { return elements_[index]; }
  std::int32_t length() const { return length_; }
  std::int32_t capacity() const { return capacity_; }
  // How many objects share the array.
  std::int32_t holders() const { return holders_; }

 private:
  friend class PdfObject;

  explicit PdfArray(TableLink* link);
  ~PdfArray();
  // A copy for changing, elements copied; none when memory runs out.
  PdfArray* clone() const;

  PdfObject* elements_ = nullptr;
  std::int32_t capacity_ = 0;
  std::int32_t length_ = 0;
  std::int32_t holders_ = 1;
  TableLink* link_;
};

}  // namespace pdffilter
