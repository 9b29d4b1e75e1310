#pragma once

#include "pdfread/streams/FilterStream.h"

namespace pdffilter {

// Stands in for a filter that is not decoded: its data is empty.
class EofStream : public FilterStream {
 public:
  explicit EofStream(PdfStream* inner) : FilterStream(inner) {}

  StreamKind kind() const override { return StreamKind::Eof; }
  void restart() override {}
  int readByte() override { return -1; }
  int peekByte() override { return -1; }
  PdfString* filterChainText(const char*) override { return nullptr; }
  bool isBinaryData(bool) override { return false; }
};

}  // namespace pdffilter
