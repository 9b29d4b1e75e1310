#include "pdfread/streams/LzwStream.h"

#include <new>

namespace pdffilter {

LzwStream::LzwStream(PdfStream* inner, bool earlyChange, std::int32_t predictor, std::int32_t columns,
                     std::int32_t colours, std::int32_t bitsPerComponent)
    : BufferedDecoder(inner, predictor, columns, colours, bitsPerComponent), earlyChange_(earlyChange ? 1 : 0) {}

LzwStream::~LzwStream() { delete work_; }

void LzwStream::restartStage() {
  ended_ = true;
  restartOutput();
  if (work_ == nullptr) {
    work_ = new (std::nothrow) Workspace;
    if (work_ == nullptr) {
      endData(StreamStatus::OutOfMemory);
      return;
    }
    for (int c = 0; c < 256; ++c) {
      work_->prefix[c] = 0;
      work_->length[c] = 1;
      work_->last[c] = work_->first[c] = static_cast<std::uint8_t>(c);
    }
    buffer_ = work_->output;
  }
  clearTable();
  bits_ = 0;
  bitCount_ = 0;
  inPos_ = inEnd_ = 0;
  innerEnded_ = false;
  ended_ = false;
}

void LzwStream::clearTable() {
  nextFree_ = kFirstCode;
  codeBits_ = 9;
  previous_ = -1;
}

int LzwStream::nextCode() {
  while (bitCount_ < codeBits_) {
    if (inPos_ == inEnd_) {
      if (innerEnded_) return -1;
      const std::int32_t got = inner_->readBlock(work_->input, kInputSize);
      inPos_ = 0;
      inEnd_ = got > 0 ? got : 0;
      if (got < kInputSize) innerEnded_ = true;
      if (inEnd_ == 0) return -1;
    }
    // Whole bytes while they fit: at most 31 bits are ever held.
    while (bitCount_ <= 24 && inPos_ < inEnd_) {
      bits_ = bits_ << 8 | work_->input[inPos_++];
      bitCount_ += 8;
    }
  }
  bitCount_ -= codeBits_;
  return static_cast<int>((bits_ >> bitCount_) & ((1u << codeBits_) - 1));
}

bool LzwStream::decodeMore() {
  readPos_ = writePos_ = 0;
  if (ended_) return false;
  Workspace& w = *work_;
  std::uint8_t* const out = buffer_;
  std::int32_t at = 0;
  while (at < kOutputFill) {
    const int code = nextCode();
    if (code < 0 || code == kEndOfData) {
      // Data that ends without the end code ends there, as corrupt data.
      ended_ = true;
      endData(code < 0 ? StreamStatus::CorruptData : StreamStatus::EndOfData);
      break;
    }
    if (code == kClear) {
      clearTable();
      continue;
    }
    std::int32_t emitted;
    if (previous_ < 0) {
      // The first code after a clear adds no string.
      if (code > 255) {
        ended_ = true;
        endData(StreamStatus::CorruptData);
        break;
      }
      out[at] = static_cast<std::uint8_t>(code);
      emitted = 1;
    } else if (code < nextFree_ || (code == nextFree_ && nextFree_ < kCodes)) {
      // The new string is the previous one and the first byte of this
      // code's, which for the code being defined is the previous's own.
      const int firstByte = code < nextFree_ ? w.first[code] : w.first[previous_];
      if (nextFree_ < kCodes) {
        w.prefix[nextFree_] = static_cast<std::uint16_t>(previous_);
        w.first[nextFree_] = w.first[previous_];
        w.last[nextFree_] = static_cast<std::uint8_t>(firstByte);
        w.length[nextFree_] = static_cast<std::uint16_t>(w.length[previous_] + 1);
        ++nextFree_;
        if (nextFree_ + earlyChange_ >= (1 << codeBits_) && codeBits_ < kMaxCodeBits) ++codeBits_;
      }
      // The string is written from its last byte back.
      emitted = w.length[code];
      std::uint8_t* p = out + at + emitted - 1;
      int c = code;
      while (c > 255) {
        *p-- = w.last[c];
        c = w.prefix[c];
      }
      *p = static_cast<std::uint8_t>(c);
    } else {
      // A code beyond the table.
      ended_ = true;
      endData(StreamStatus::CorruptData);
      break;
    }
    at += emitted;
    previous_ = code;
  }
  writePos_ = at;
  return at > 0;
}

}  // namespace pdffilter
