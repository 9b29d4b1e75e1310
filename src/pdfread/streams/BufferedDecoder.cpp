#include "pdfread/streams/BufferedDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace pdffilter {

BufferedDecoder::BufferedDecoder(PdfStream* inner, std::int32_t predictor, std::int32_t columns, std::int32_t colours,
                                 std::int32_t bitsPerComponent)
    : FilterStream(inner) {
  if (predictor != 1) {
    predictor_ =
        new (std::nothrow) RowPredictor(static_cast<RowSource*>(this), predictor, columns, colours, bitsPerComponent);
    // A predictor that was asked for but cannot be had gives no data at all.
    output_ = predictor_ != nullptr && predictor_->usable() ? Output::Predicted : Output::None;
  }
}

BufferedDecoder::~BufferedDecoder() { delete predictor_; }

StreamStatus BufferedDecoder::status() {
  if (predictor_ != nullptr && predictor_->outOfMemory()) return StreamStatus::OutOfMemory;
  return status_;
}

void BufferedDecoder::restartOutput() {
  readPos_ = writePos_ = 0;
  if (predictor_ != nullptr) predictor_->restart();
  // Parameters that describe no rows give no data, but the decoded bytes
  // stay readable beneath the predictor.
  if (output_ == Output::None) endData(predictor_ == nullptr ? StreamStatus::OutOfMemory : StreamStatus::CorruptData);
}

int BufferedDecoder::readByte() {
  if (output_ == Output::Decoded && readPos_ < writePos_) return buffer_[readPos_++];
  return readByteAfterRun();
}

// Apart from readByte and peekByte, whose runs of the buffer then take no
// set-up for calls into other files (the 32-bit position-independent
// build's).
int BufferedDecoder::readByteAfterRun() {
  if (output_ == Output::Decoded) return decodeMore() ? buffer_[readPos_++] : -1;
  return output_ == Output::Predicted ? predictor_->readByte() : -1;
}

int BufferedDecoder::peekByte() {
  if (output_ == Output::Decoded && readPos_ < writePos_) return buffer_[readPos_];
  return peekByteAfterRun();
}

int BufferedDecoder::peekByteAfterRun() {
  if (output_ == Output::Decoded) return decodeMore() ? buffer_[readPos_] : -1;
  return output_ == Output::Predicted ? predictor_->peekByte() : -1;
}

int BufferedDecoder::readRawByte() {
  if (readPos_ == writePos_ && !decodeMore()) return -1;
  return buffer_[readPos_++];
}

std::int32_t BufferedDecoder::readBlock(std::uint8_t* out, std::int32_t size) {
  if (output_ == Output::Decoded) return readRawBlock(out, size);
  return output_ == Output::Predicted ? predictor_->readBlock(out, size) : 0;
}

std::int32_t BufferedDecoder::readRawBlock(std::uint8_t* out, std::int32_t size) {
  std::int32_t count = 0;
  while (count < size) {
    if (readPos_ == writePos_ && !decodeMore()) break;
    const std::int32_t run = std::min(writePos_ - readPos_, size - count);
    std::memcpy(out + count, buffer_ + readPos_, static_cast<std::size_t>(run));
    readPos_ += run;
    count += run;
  }
  return count;
}

}  // namespace pdffilter
