/*
 * Lets a decoder outside a pipeline pass destruction, restart and description down to its inner
 * stream, one nested call per decoder.
 */
#include "pdfread/streams/FilterStream.h"

#include "pdfread/PdfString.h"

namespace pdffilter {

FilterStream::~FilterStream() {
  if (ownsInner_) delete inner_;
}

void FilterStream::restart() {
  inner_->restart();
  // Comes second because a stage may read on restarting, as FlateStream does its two header bytes.
  restartAlone();
}

PdfString* FilterStream::filterChainText(const char* indent) {
  const char* line = chainLine();
  if (line == nullptr) return nullptr;
  PdfString* text = inner_->filterChainText(indent);
  if (text == nullptr) return nullptr;
  if (!text->append(indent) || !text->append(line)) {
    delete text;
    return nullptr;
  }
  return text;
}

}  // namespace pdffilter
