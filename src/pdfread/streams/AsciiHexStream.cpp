/*
 * Turns pairs of hexadecimal digits from the inner stream into bytes, skipping white space around
 * them. peekByte decodes a pair and keeps it in pending_; readByte clears pending_, so that the
 * next call decodes a new pair.
 */
#include "pdfread/streams/AsciiHexStream.h"

namespace pdffilter {

namespace {

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A character that is no hexadecimal digit counts as 0.
int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

void AsciiHexStream::restart() {
  inner_->restart();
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
    return -1;
  }
  int second = nextDigitByte();
  // With an odd number of digits the last is the high half: 4> gives 64, and once that is taken
  // atEnd_ gives -1.
  if (first < 0 || second < 0 || second == '>') atEnd_ = 1;
  if (second < 0) {
    // A digit cut off by the end of the data gives a zero byte.
    pending_ = 0;
  } else {
    pending_ = hexValue(first) * 16 + (second == '>' ? 0 : hexValue(second));
  }
  return pending_;
}

PdfString* AsciiHexStream::filterChainText(const char* indent) {
  return chainTextWith(indent, "/ASCIIHexDecode filter\n");
}

}  // namespace pdffilter
