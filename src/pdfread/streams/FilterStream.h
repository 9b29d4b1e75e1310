#pragma once

#include <cstdint>

#include "pdfread/streams/PdfStream.h"

namespace pdffilter {

class FilterPipeline;

// The base of every decoder: it reads from an inner stream.  A decoder on
// its own owns its inner stream and destroys it with itself; in a
// FilterPipeline the pipeline owns every stage, and restarts and destroys
// them one at a time.
class FilterStream : public PdfStream {
 public:
  explicit FilterStream(PdfStream* inner) : inner_(inner) {}
  ~FilterStream() override;

  // Restarts the inner stream, then this decoder.
  void restart() final;
  std::int64_t position() override { return inner_->position(); }
  void seek(std::int64_t) override {}
  // A decoder describes itself by its line (chainLine) below its inner
  // stream's text; none when either cannot describe itself.
  PdfString* filterChainText(const char* indent) override;
  RootStream* rootStream() override { return inner_->rootStream(); }
  const PdfDict* dictionary() override { return inner_->dictionary(); }
  StreamStatus status() override { return status_; }

  PdfStream* inner() const { return inner_; }
  // The filter's name as a Filter entry spells it in full, or none.
  virtual const char* filterName() const = 0;

 protected:
  // Back to the first byte, the inner stream restarted already.
  virtual void restartStage() = 0;
  // The line that describes this decoder, or none.
  virtual const char* chainLine() const { return nullptr; }
  // Records why the data ended; the first reason stands.
  void endData(StreamStatus why) {
    if (status_ == StreamStatus::Ok) status_ = why;
  }

  PdfStream* inner_;
  StreamStatus status_ = StreamStatus::Ok;

 private:
  friend class FilterPipeline;
  void restartAlone() {
    status_ = StreamStatus::Ok;
    restartStage();
  }

  bool ownsInner_ = true;
};

}  // namespace pdffilter
