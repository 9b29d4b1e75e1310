#pragma once

// Turns PDF syntax into tokens: numbers, strings, names, true, false and
// null, keywords and delimiters (as cmd tokens), error tokens for bytes
// that may not start a token, and eof at the end, forever.
#include <cstdint>

#include "pdfread/PdfObject.h"

namespace pdffilter {

class PdfArray;

class PdfLexer {
 public:
  // Takes over the stream object and restarts its stream.
  explicit PdfLexer(PdfObject* streamObject);
  PdfLexer(const PdfLexer&) = delete;
  PdfLexer& operator=(const PdfLexer&) = delete;
  ~PdfLexer();

  int nextByte();
  int peekNextByte();
  void nextToken(PdfObject* out);
  // Consumes the rest of the line and its end (CR, LF or CR LF).
  void skipToLineEnd();

  // The stream being read, or none when all are used up.
  PdfStream* currentStream() const { return current_.isStream() ? current_.stream : nullptr; }

  static constexpr std::int32_t kTokenBufferSize = 128;

 private:
  void readLiteralString(PdfObject* out);
  void readHexString(PdfObject* out);
  void readName(PdfObject* out);
  void readKeyword(int first, PdfObject* out);
  void readNumber(int first, PdfObject* out);
  // Collects string content in the token buffer, moving full chunks into
  // the result string.
  void collect(PdfString** result, std::int32_t* used, std::uint8_t byte);
  void finishString(PdfString* result, std::int32_t used, PdfObject* out);

  PdfArray* streams_ = nullptr;
  std::int32_t streamIndex_ = 0;
  PdfObject current_;
  std::int32_t ownsStreams_ = 1;
  std::uint8_t tokenBuffer_[kTokenBufferSize];
};

}  // namespace pdffilter
