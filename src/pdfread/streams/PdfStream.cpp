#include "pdfread/streams/PdfStream.h"

#include <new>

#include "pdfread/PdfString.h"

namespace pdffilter {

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

PdfString* PdfStream::filterChainText(const char*) { return new (std::nothrow) PdfString(""); }

}  // namespace pdffilter
