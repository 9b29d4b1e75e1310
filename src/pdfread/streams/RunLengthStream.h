#pragma once

#include <cstdint>

#include "pdfread/streams/FilterStream.h"

namespace pdffilter {

// Decodes runs: a length byte below 128 copies that many plus one bytes,
// one above 128 repeats the next byte 257 minus it times, 128 ends the data.
class RunLengthStream : public FilterStream {
 public:
  explicit RunLengthStream(PdfStream* inner) : FilterStream(inner) {}

  StreamKind kind() const override { return StreamKind::RunLength; }
  void restart() override;
  int readByte() override;
  int peekByte() override;
  PdfString* filterChainText(const char* indent) override;
  bool isBinaryData(bool) override { return inner_->isBinaryData(true); }

 private:
  bool decodeRun();

  std::uint8_t run_[128];
  std::uint8_t* runPos_ = run_;
  std::uint8_t* runEnd_ = run_;
  std::int32_t atEnd_ = 0;
};

}  // namespace pdffilter
