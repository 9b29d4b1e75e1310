/*
 * Owns the stream dictionary: moved in at construction, freed at destruction, null when not a
 * dictionary.
 */
#include "pdfread/streams/RootStream.h"

namespace pdffilter {

RootStream::RootStream(PdfObject* dictionaryObject) { dictionaryObject->moveTo(&streamDict_); }

RootStream::~RootStream() { streamDict_.free(); }

PdfDict* RootStream::dictionary() { return streamDict_.isDict() ? streamDict_.dict : nullptr; }

}  // namespace pdffilter
