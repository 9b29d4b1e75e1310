#pragma once

#include <cstdint>

#include "pdfread/streams/PdfStream.h"

namespace pdffilter {

// The base of every decoder: it reads from an inner stream that it owns and
// destroys with itself, so destroying the top of a chain destroys all of it.
class FilterStream : public PdfStream {
 public:
  explicit FilterStream(PdfStream* inner) : inner_(inner) {}
  ~FilterStream() override;

  std::int32_t position() override { return inner_->position(); }
  void seek(std::int32_t) override {}
  RootStream* rootStream() override { return inner_->rootStream(); }
  const PdfDict* dictionary() override { return inner_->dictionary(); }

  PdfStream* inner() const { return inner_; }

 protected:
  // The inner chain's text followed by indent and line; none when the inner
  // chain gives none.
  PdfString* chainTextWith(const char* indent, const char* line);

  PdfStream* inner_;
};

}  // namespace pdffilter
