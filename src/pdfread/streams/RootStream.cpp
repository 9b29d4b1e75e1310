/*
 * Keeps the stream dictionary object by move and exposes it as a dictionary only when it is one.
 */
#include "pdfread/streams/RootStream.h"

#include <utility>

namespace pdffilter {

RootStream::RootStream(PdfObject&& dictionaryObject) : streamDict_(std::move(dictionaryObject)) {}

const PdfDict* RootStream::dictionary() { return streamDict_.isDict() ? streamDict_.dict() : nullptr; }

}  // namespace pdffilter
