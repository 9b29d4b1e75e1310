/*
 * Expands run-length data one run at a time: the readers take bytes from run_ and call decodeRun
 * once it is used up, which pulls the next run from the inner stream.
 */
#include "pdfread/streams/RunLengthStream.h"

#include <cstring>

namespace pdffilter {

void RunLengthStream::restart() {
  inner_->restart();
  runPos_ = runEnd_ = run_;
  atEnd_ = 0;
}

bool RunLengthStream::decodeRun() {
  runPos_ = runEnd_ = run_;
  if (atEnd_) return false;
  int length = inner_->readByte();
  if (length < 0 || length == 128) {
    // Input that ends counts as the end marker, and the flag keeps later reads off the inner
    // stream until restart.
    atEnd_ = 1;
    return false;
  }
  if (length < 128) {
    for (int i = 0; i <= length; ++i) {
      int c = inner_->readByte();
      run_[i] = static_cast<std::uint8_t>(c < 0 ? 0xFF : c);
    }
    runEnd_ = run_ + length + 1;
  } else {
    int c = inner_->readByte();
    // Length byte 129 gives 128 copies and 255 gives 2, so a repeat never overruns run_.
    std::memset(run_, c < 0 ? 0xFF : c, static_cast<std::size_t>(257 - length));
    runEnd_ = run_ + (257 - length);
  }
  return true;
}

int RunLengthStream::readByte() {
  if (runPos_ == runEnd_ && !decodeRun()) return -1;
  return *runPos_++;
}

int RunLengthStream::peekByte() {
  if (runPos_ == runEnd_ && !decodeRun()) return -1;
  return *runPos_;
}

PdfString* RunLengthStream::filterChainText(const char* indent) {
  return chainTextWith(indent, "/RunLengthDecode filter\n");
}

}  // namespace pdffilter
