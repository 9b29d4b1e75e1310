/*
 * Builds line, block and status reads from nothing but a stream's own readByte and peekByte, which
 * is why any of them may advance or decode the stream underneath.
 */
#include "pdfread/streams/PdfStream.h"

#include <new>

#include "pdfread/PdfString.h"

namespace pdffilter {

// LF, CR and CR LF each end a line. A line that fills the buffer is not skipped to its end: with
// size 5, "abcdef" gives "abcd", then "ef" on the next call.
char* PdfStream::readLine(char* buffer, int size) {
  if (peekByte() < 0) return nullptr;
  int stored = 0;
  while (stored < size - 1) {
    int c = readByte();
    if (c < 0 || c == '\n') break;
    if (c == '\r') {
      if (peekByte() == '\n') readByte();
      break;
    }
    buffer[stored++] = static_cast<char>(c);
  }
  if (size > 0) buffer[stored] = 0;
  return buffer;
}

std::int32_t PdfStream::readBlock(std::uint8_t* out, std::int32_t size) {
  std::int32_t count = 0;
  // The count is tested first, so no byte is consumed once out is full.
  for (int c; count < size && (c = readByte()) >= 0;) out[count++] = static_cast<std::uint8_t>(c);
  return count;
}

const char* streamStatusText(StreamStatus status) {
  switch (status) {
    case StreamStatus::Ok: return "ok";
    case StreamStatus::EndOfData: return "end of data";
    case StreamStatus::CorruptData: return "corrupt data";
    case StreamStatus::UnsupportedFilter: return "unsupported filter";
    case StreamStatus::LimitReached: return "limit reached";
    case StreamStatus::OutOfMemory: return "out of memory";
  }
  return "?";
}

StreamStatus PdfStream::status() { return peekByte() < 0 ? StreamStatus::EndOfData : StreamStatus::Ok; }

PdfString* PdfStream::filterChainText(const char*) { return new (std::nothrow) PdfString(""); }

}  // namespace pdffilter
