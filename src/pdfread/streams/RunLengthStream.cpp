/*
 * Expands run-length data one run at a time into run_, from which all three read methods serve.
 * Whenever runPos_ meets runEnd_ they call decodeRun, which refills the buffer or ends the data.
 */
#include "pdfread/streams/RunLengthStream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace pdffilter {

void RunLengthStream::restartStage() {
  // An empty run makes the next read decode afresh.
  runPos_ = runEnd_ = run_;
  atEnd_ = 0;
}

bool RunLengthStream::decodeRun() {
  runPos_ = runEnd_ = run_;
  if (atEnd_) return false;
  int length = inner_->readByte();
  if (length < 0 || length == 128) {
    atEnd_ = 1;
    endData(length == 128 ? StreamStatus::EndOfData : StreamStatus::CorruptData);
    return false;
  }
  if (length < 128) {
    // At most 127 + 1 = 128 bytes, exactly what run_ holds.
    const std::int32_t got = std::max(inner_->readBlock(run_, length + 1), 0);
    if (got < length + 1) {
      std::memset(run_ + got, 0xFF, static_cast<std::size_t>(length + 1 - got));
      status_ = StreamStatus::CorruptData;
    }
    // A cut run still counts at full length, filler included; the next length read then finds the
    // end.
    runEnd_ = run_ + length + 1;
  } else {
    int c = inner_->readByte();
    if (c < 0) status_ = StreamStatus::CorruptData;
    // Length 129 gives 128 copies, 255 gives 2.
    std::memset(run_, c < 0 ? 0xFF : c, static_cast<std::size_t>(257 - length));
    runEnd_ = run_ + (257 - length);
  }
  return true;
}

int RunLengthStream::readByte() {
  if (runPos_ == runEnd_ && !decodeRun()) return -1;
  return *runPos_++;
}

std::int32_t RunLengthStream::readBlock(std::uint8_t* out, std::int32_t size) {
  std::int32_t count = 0;
  while (count < size && (runPos_ < runEnd_ || decodeRun())) {
    const auto run = static_cast<std::int32_t>(std::min<std::ptrdiff_t>(runEnd_ - runPos_, size - count));
    std::memcpy(out + count, runPos_, static_cast<std::size_t>(run));
    runPos_ += run;
    count += run;
  }
  return count;
}

int RunLengthStream::peekByte() {
  if (runPos_ == runEnd_ && !decodeRun()) return -1;
  return *runPos_;
}

}  // namespace pdffilter
