/*
 * A filter stream over hexadecimal text that looks ahead by at most one decoded byte.
 */
#pragma once

#include <cstdint>

#include "pdfread/streams/FilterStream.h"

namespace pdffilter {

// Decodes pairs of hexadecimal digits up to the > marker.
class AsciiHexStream : public FilterStream {
 public:
  explicit AsciiHexStream(PdfStream* inner) : FilterStream(inner) {}

  StreamKind kind() const override { return StreamKind::AsciiHex; }
  void restart() override;
  int readByte() override;
  int peekByte() override;
  PdfString* filterChainText(const char* indent) override;
  bool isBinaryData(bool) override { return inner_->isBinaryData(false); }

 private:
  int nextDigitByte();

  // The byte peeked but not yet taken, or -1 for none, which no decoded byte (0 to 255) can equal.
  std::int32_t pending_ = -1;
  std::int32_t atEnd_ = 0;
};

}  // namespace pdffilter
