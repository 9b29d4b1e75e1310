#include "pdfread/PdfArray.h"

#include <new>
#include <utility>

#include "pdfread/ContainerGrowth.h"
#include "pdfread/TableLink.h"

namespace pdffilter {

PdfArray::PdfArray(TableLink* link) : link_(link) {
  if (link_ != nullptr) link_->retain();
}

PdfArray::~PdfArray() {
  for (std::int32_t i = 0; i < length_; ++i) elements_[i].~PdfObject();
  ::operator delete(elements_);
  if (link_ != nullptr) link_->release();
}

PdfArray* PdfArray::clone() const {
  auto* copy = new (std::nothrow) PdfArray(link_);
  if (copy == nullptr) return nullptr;
  for (std::int32_t i = 0; i < length_; ++i) {
    if (!copy->append(PdfObject(elements_[i]))) {
      delete copy;
      return nullptr;
    }
  }
  return copy;
}

bool PdfArray::append(PdfObject&& object) {
  if (!growForOneMore(&elements_, &capacity_, length_)) {
    object = PdfObject();
    return false;
  }
  new (&elements_[length_]) PdfObject(std::move(object));
  ++length_;
  return true;
}

PdfObject PdfArray::at(std::int32_t index) const {
  return link_ != nullptr ? link_->resolve(elements_[index]) : elements_[index];
}

}  // namespace pdffilter
