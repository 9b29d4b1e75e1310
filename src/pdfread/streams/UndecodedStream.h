#pragma once

#include <cstdint>

#include "pdfread/streams/FilterStream.h"

namespace pdffilter {

// Stands for a filter that is not decoded (one the reader has no decoder
// for, or an entry of a Filter array that is no name): its data is empty
// and its status says why, with the filter's name.
class UndecodedStream final : public FilterStream {
 public:
  // name: as the Filter entry gives it, or none; kept up to its first
  // kMaxName bytes.
  UndecodedStream(PdfStream* inner, const char* name, StreamStatus why = StreamStatus::UnsupportedFilter);

  static constexpr std::int32_t kMaxName = 63;

  StreamKind kind() const override { return StreamKind::Eof; }
  int readByte() override { return -1; }
  int peekByte() override { return -1; }
  std::int32_t readBlock(std::uint8_t*, std::int32_t) override { return 0; }
  bool isBinaryData(bool) override { return false; }
  const char* filterName() const override { return name_[0] != 0 ? name_ : nullptr; }

 private:
  void restartStage() override { status_ = why_; }

  StreamStatus why_;
  char name_[kMaxName + 1] = {};
};

}  // namespace pdffilter
