#pragma once

#include <cstdint>

#include "pdfread/streams/FilterStream.h"

namespace pdffilter {

// Decodes pairs of hexadecimal digits up to the > marker.  A byte that is
// neither a digit nor white space counts as 0 and marks the data corrupt;
// data that ends without the marker ends there, as corrupt data too (its
// end is not known to be the stream's).
class AsciiHexStream : public FilterStream {
 public:
  explicit AsciiHexStream(PdfStream* inner) : FilterStream(inner) {}

  StreamKind kind() const override { return StreamKind::AsciiHex; }
  int readByte() override;
  int peekByte() override;
  bool isBinaryData(bool) override { return inner_->isBinaryData(false); }
  const char* filterName() const override { return "ASCIIHexDecode"; }

 private:
  void restartStage() override;
  const char* chainLine() const override { return "/ASCIIHexDecode filter\n"; }
  int nextDigitByte();

  // The byte peeked but not yet taken, or -1 for none, which no decoded byte (0 to 255) can equal.
  std::int32_t pending_ = -1;
  std::int32_t atEnd_ = 0;
};

}  // namespace pdffilter
