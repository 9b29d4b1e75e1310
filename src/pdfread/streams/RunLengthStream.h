#pragma once

#include <cstdint>

#include "pdfread/streams/FilterStream.h"

namespace pdffilter {

// Decodes runs: a length byte below 128 copies that many plus one bytes,
// one above 128 repeats the next byte 257 minus it times, 128 ends the data.
// A run cut off by the end of the data is filled with 0xFF and marks the
// data corrupt, as data that ends without 128 does.
class RunLengthStream : public FilterStream {
 public:
  explicit RunLengthStream(PdfStream* inner) : FilterStream(inner) {}

  StreamKind kind() const override { return StreamKind::RunLength; }
  int readByte() override;
  int peekByte() override;
  std::int32_t readBlock(std::uint8_t* out, std::int32_t size) override;
  bool isBinaryData(bool) override { return inner_->isBinaryData(true); }
  const char* filterName() const override { return "RunLengthDecode"; }

 private:
  void restartStage() override;
  const char* chainLine() const override { return "/RunLengthDecode filter\n"; }
  bool decodeRun();

  std::uint8_t run_[128];
  std::uint8_t* runPos_ = run_;
  std::uint8_t* runEnd_ = run_;
  std::int32_t atEnd_ = 0;
};

}  // namespace pdffilter
