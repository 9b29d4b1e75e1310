/*
 * Does the upkeep of a decoder chain in loops over its stages: ownership, restart, description and
 * status. push links a decoder in at the top; after that the loops visit stages_ from the source
 * up, or from the top down to destroy them.
 */
#include "pdfread/streams/FilterPipeline.h"

#include "pdfread/PdfString.h"

namespace pdffilter {

namespace {

bool failure(StreamStatus status) { return status != StreamStatus::Ok && status != StreamStatus::EndOfData; }

}  // namespace

FilterPipeline::~FilterPipeline() {
  for (std::int32_t i = count_ - 1; i >= 0; --i) delete stages_[i];
  delete source_;
}

bool FilterPipeline::push(FilterStream* decoder) {
  if (count_ == kMaxStages || decoder->inner() != top_) return false;
  // Otherwise the stage's destructor would delete the stream below it, which the pipeline deletes
  // as well.
  decoder->ownsInner_ = false;
  stages_[count_++] = decoder;
  top_ = decoder;
  return true;
}

FilterStream* FilterPipeline::failedStage() const {
  // A top that reached its format's end had all its data, whatever the
  // stages below made of the end of theirs.
  if (count_ > 0 && stages_[count_ - 1]->status() == StreamStatus::EndOfData) return nullptr;
  for (std::int32_t i = 0; i < count_; ++i) {
    // The lowest failure is reported, as a stage above may have failed just for want of its data.
    if (failure(stages_[i]->status())) return stages_[i];
  }
  return nullptr;
}

void FilterPipeline::restart() {
  source_->restart();
  for (std::int32_t i = 0; i < count_; ++i) stages_[i]->restartAlone();
}

PdfString* FilterPipeline::filterChainText(const char* indent) {
  PdfString* text = source_->filterChainText(indent);
  for (std::int32_t i = 0; text != nullptr && i < count_; ++i) {
    const char* line = stages_[i]->chainLine();
    if (line == nullptr || !text->append(indent) || !text->append(line)) {
      delete text;
      text = nullptr;
    }
  }
  return text;
}

StreamStatus FilterPipeline::status() {
  if (FilterStream* failed = failedStage()) return failed->status();
  return top_->status();
}

}  // namespace pdffilter
