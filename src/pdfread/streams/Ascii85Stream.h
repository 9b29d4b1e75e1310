#pragma once

#include <cstdint>

#include "pdfread/streams/FilterStream.h"

namespace pdffilter {

// Decodes groups of five base-85 characters into four bytes, up to ~.  A
// character outside the alphabet still counts (its group wraps) and marks
// the data corrupt, as data that ends without ~ does.
class Ascii85Stream : public FilterStream {
 public:
  explicit Ascii85Stream(PdfStream* inner) : FilterStream(inner) {}

  StreamKind kind() const override { return StreamKind::Ascii85; }
  int readByte() override;
  int peekByte() override;
  bool isBinaryData(bool) override { return inner_->isBinaryData(false); }
  const char* filterName() const override { return "ASCII85Decode"; }

 private:
  void restartStage() override;
  const char* chainLine() const override { return "/ASCII85Decode filter\n"; }
  int nextCharacter();

  std::int32_t digits_[5] = {};
  std::int32_t bytes_[4] = {};
  // Next byte of the group to serve; another group is read once this reaches count_.
  std::int32_t index_ = 0;
  std::int32_t count_ = 0;
  // Set as the last group is read, whose bytes are still served.
  std::int32_t atEnd_ = 0;
};

}  // namespace pdffilter
