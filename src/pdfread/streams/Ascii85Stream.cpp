/*
 * Decodes base-85 text a group at a time: peekByte refills bytes_ once index_ reaches count_, and
 * readByte is a peek that then steps index_.
 */
#include "pdfread/streams/Ascii85Stream.h"

namespace pdffilter {

void Ascii85Stream::restartStage() {
  index_ = count_ = 0;
  atEnd_ = 0;
}

// Line ends are skipped; other white space counts as a character.
int Ascii85Stream::nextCharacter() {
  int c;
  do {
    c = inner_->readByte();
  } while (c == '\r' || c == '\n');
  return c;
}

int Ascii85Stream::readByte() {
  int c = peekByte();
  if (c >= 0) ++index_;
  return c;
}

int Ascii85Stream::peekByte() {
  if (index_ < count_) return bytes_[index_];
  // Tested after the buffered bytes, so a short last group, which sets atEnd_ while decoding, is
  // still handed out.
  if (atEnd_) return -1;
  index_ = 0;
  int c = nextCharacter();
  if (c == '~' || c < 0) {
    count_ = 0;
    atEnd_ = 1;
    endData(c == '~' ? StreamStatus::EndOfData : StreamStatus::CorruptData);
    return -1;
  }
  // Short for four zero bytes only at a group's start; inside a group it lies above 'u' and marks
  // corruption.
  if (c == 'z') {
    bytes_[0] = bytes_[1] = bytes_[2] = bytes_[3] = 0;
    count_ = 4;
    return bytes_[0];
  }
  digits_[0] = c;
  int read = 1;
  while (read < 5) {
    c = nextCharacter();
    if (c == '~' || c < 0) break;
    digits_[read++] = c;
  }
  // A group of n characters gives n - 1 bytes; filling with the highest digit keeps them exact, as
  // 5l becomes 5luuu with top byte 0x41.
  count_ = read - 1;
  if (read < 5) {
    for (int i = read; i < 5; ++i) digits_[i] = 'u';
    atEnd_ = 1;
    endData(c == '~' ? StreamStatus::EndOfData : StreamStatus::CorruptData);
  }
  for (int i = 0; i < read; ++i) {
    if (digits_[i] < '!' || digits_[i] > 'u') status_ = StreamStatus::CorruptData;
  }
  // Wrapping 32-bit arithmetic, as out-of-range groups are not refused.
  std::uint32_t value = 0;
  for (int i = 0; i < 5; ++i) value = value * 85u + static_cast<std::uint32_t>(digits_[i] - 33);
  for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<std::int32_t>((value >> (24 - 8 * i)) & 0xFF);
  if (count_ == 0) return -1;
  return bytes_[0];
}

}  // namespace pdffilter
