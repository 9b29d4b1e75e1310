/*
 * Keeps objects in one growable block that belongs to the array. Holders share the array by its
 * count, and the last release frees the elements, then the block, then the array itself.
 */
#include "pdfread/PdfArray.h"

#include <cstdlib>
#include <new>

#include "pdfread/ContainerGrowth.h"

namespace pdffilter {

PdfArray* PdfArray::create() { return new (std::nothrow) PdfArray(); }

bool PdfArray::append(PdfObject* object) {
  void* block = elements_;
  if (!growForOneMore(&block, &capacity_, length_, sizeof(PdfObject))) {
    object->free();
    return false;
  }
  // Growth may move the block, so a pointer to an element must not be kept across an append.
  elements_ = static_cast<PdfObject*>(block);
  object->moveTo(&elements_[length_]);
  ++length_;
  return true;
}

void PdfArray::at(std::int32_t index, PdfObject* out) const { elements_[index].resolve(out); }

void PdfArray::atRaw(std::int32_t index, PdfObject* out) const { elements_[index].copy(out); }

void PdfArray::release() {
  if (--refCount > 0) return;
  for (std::int32_t i = 0; i < length_; ++i) elements_[i].free();
  std::free(elements_);
  delete this;
}

}  // namespace pdffilter
