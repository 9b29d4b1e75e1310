/*
 * Records why the data is empty and keeps a bounded, zero-terminated copy of the filter's name.
 */
#include "pdfread/streams/UndecodedStream.h"

#include <cstring>

namespace pdffilter {

UndecodedStream::UndecodedStream(PdfStream* inner, const char* name, StreamStatus why)
    : FilterStream(inner), why_(why) {
  status_ = why;
  if (name != nullptr) std::strncpy(name_, name, kMaxName);
}

}  // namespace pdffilter
