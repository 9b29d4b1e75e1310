/*
 * Destroys a chain from the top inward and builds its text from the innermost stream outward,
 * where a null result or failed append gives none.
 */
#include "pdfread/streams/FilterStream.h"

#include "pdfread/PdfString.h"

namespace pdffilter {

FilterStream::~FilterStream() { delete inner_; }

PdfString* FilterStream::chainTextWith(const char* indent, const char* line) {
  PdfString* text = inner_->filterChainText(indent);
  if (text == nullptr) return nullptr;
  if (!text->append(indent) || !text->append(line)) {
    delete text;
    return nullptr;
  }
  return text;
}

}  // namespace pdffilter
