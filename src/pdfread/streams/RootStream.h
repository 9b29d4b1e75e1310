#pragma once

#include <cstdint>

#include "pdfread/PdfObject.h"
#include "pdfread/streams/PdfStream.h"

namespace pdffilter {

// The bottom of a chain: raw data with its stream dictionary, from which
// further windows on the same data can be opened.
class RootStream : public PdfStream {
 public:
  // Takes the dictionary object (a dictionary, or null for a window that
  // has none).
  explicit RootStream(PdfObject&& dictionaryObject);

  RootStream* rootStream() override { return this; }
  const PdfDict* dictionary() override;
  const PdfObject& dictionaryObject() const { return streamDict_; }

  // A new window on the same data with the dictionary object.
  virtual RootStream* makeWindow(std::int64_t start, std::int64_t length, PdfObject&& dictionaryObject) = 0;
  virtual std::int64_t windowStart() = 0;
  virtual void shiftStart(std::int64_t delta) = 0;
  // Steps over the zero bytes at the position, in whole multiples of step
  // bytes and within the window; the number stepped over.  A file window
  // does so without reading a sparse file's holes; others step over none.
  virtual std::int64_t skipZeros(std::int64_t) { return 0; }
  // The length of the whole data the windows are on (the file's).
  virtual std::int64_t sourceSize() = 0;

 protected:
  PdfObject streamDict_;
};

}  // namespace pdffilter
