#pragma once

#include <cstdint>

#include "pdfread/streams/FilterStream.h"

namespace pdffilter {

// The decoders of one stream object in a row from its raw data up, each
// reading from the one below through a pointer it does not own.  The
// pipeline owns them all and stands for the top: it restarts them from the
// bottom up and destroys them from the top down, one call per stage, so a
// chain takes no more stack to restart or free than a single decoder.
class FilterPipeline final : public PdfStream {
 public:
  // A longer chain is damaged data, not a stream to decode.  Files use two
  // or three filters, each stage may hold a workspace of up to 200 KB, and
  // a read still goes down the chain one call per stage, so this also bounds
  // the memory and the stack a stream takes; other readers allow as many.
  static constexpr std::int32_t kMaxStages = 25;

  // Takes over source, the raw (deciphered) data with its dictionary.
  explicit FilterPipeline(PdfStream* source) : source_(source), top_(source) {}
  ~FilterPipeline() override;

  // Takes over decoder, which must read from the top so far, and makes it
  // the top; false (decoder left to the caller) when kMaxStages are held.
  bool push(FilterStream* decoder);

  PdfStream* source() const { return source_; }
  std::int32_t stageCount() const { return count_; }
  // Stage i from 0, the one on the source first.
  FilterStream* stage(std::int32_t i) const { return stages_[i]; }
  // The lowest stage whose data ended in a failure: the cause of the
  // pipeline's status.  None when no stage failed, or when the top's data
  // ended where its format ends it.
  FilterStream* failedStage() const;

  StreamKind kind() const override { return top_->kind(); }
  void restart() override;
  int readByte() override { return top_->readByte(); }
  int peekByte() override { return top_->peekByte(); }
  int readRawByte() override { return top_->readRawByte(); }
  std::int32_t readBlock(std::uint8_t* out, std::int32_t size) override { return top_->readBlock(out, size); }
  const std::uint8_t* heldRun(std::int32_t* size) override { return top_->heldRun(size); }
  void consumeRun(std::int32_t count) override { top_->consumeRun(count); }
  char* readLine(char* buffer, int size) override { return top_->readLine(buffer, size); }
  std::int64_t position() override { return source_->position(); }
  void seek(std::int64_t offset) override { top_->seek(offset); }
  PdfString* filterChainText(const char* indent) override;
  bool isBinaryData(bool last) override { return top_->isBinaryData(last); }
  RootStream* rootStream() override { return source_->rootStream(); }
  const PdfDict* dictionary() override { return source_->dictionary(); }
  // The failed stage's status, else the top's.
  StreamStatus status() override;

 private:
  PdfStream* source_;
  PdfStream* top_;
  FilterStream* stages_[kMaxStages] = {};
  std::int32_t count_ = 0;
};

}  // namespace pdffilter
