#include "pdfread/streams/AsciiHexStream.h"

namespace pdffilter {

namespace {

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The digit's value, or -1 for a byte that is none.
int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void AsciiHexStream::restartStage() {
  pending_ = -1;
  atEnd_ = 0;
}

int AsciiHexStream::nextDigitByte() {
  int c;
  do {
    c = inner_->readByte();
  } while (c >= 0 && isSpace(c));
  return c;
}

int AsciiHexStream::readByte() {
  int c = peekByte();
  pending_ = -1;
  return c;
}

int AsciiHexStream::peekByte() {
  if (pending_ != -1) return pending_;
  if (atEnd_) return -1;
  int first = nextDigitByte();
  if (first == '>') {
    atEnd_ = 1;
    endData(StreamStatus::EndOfData);
    return -1;
  }
  int second = nextDigitByte();
  if (first < 0 || second < 0 || second == '>') {
    atEnd_ = 1;
    endData(second == '>' ? StreamStatus::EndOfData : StreamStatus::CorruptData);
  }
  if (second < 0) {
    // A digit cut off by the end of the data gives a zero byte.
    pending_ = 0;
    return pending_;
  }
  const int high = hexValue(first);
  const int low = second == '>' ? 0 : hexValue(second);
  if (high < 0 || low < 0) status_ = StreamStatus::CorruptData;
  pending_ = (high < 0 ? 0 : high) * 16 + (low < 0 ? 0 : low);
  return pending_;
}

}  // namespace pdffilter
