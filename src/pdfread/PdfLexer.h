#pragma once

// Turns PDF syntax into tokens: numbers, strings, names, true, false and
// null, keywords and delimiters (as cmd tokens), error tokens for bytes
// that may not start a token, and eof at the end, forever.
#include <cstdint>

#include "pdfread/PdfObject.h"

namespace pdffilter {

class PdfLexer {
 public:
  // Takes over the stream object and restarts its stream.
  explicit PdfLexer(PdfObject&& streamObject);
  PdfLexer(const PdfLexer&) = delete;
  PdfLexer& operator=(const PdfLexer&) = delete;
  ~PdfLexer();

  int nextByte() { return cursor_ < runEnd_ ? *cursor_++ : nextByteAfterRun(); }
  int peekNextByte() { return cursor_ < runEnd_ ? *cursor_ : peekByteAfterRun(); }
  PdfObject nextToken();
  // Consumes the rest of the line and its end (CR, LF or CR LF).
  void skipToLineEnd();

  // The stream being read, its position just after what was lexed; none
  // when it is used up.
  PdfStream* currentStream() {
    consumeHeldRun();
    return current_.isStream() && !ended_ ? current_.stream() : nullptr;
  }

  static constexpr std::int32_t kTokenBufferSize = 128;

 private:
  // Bytes are read in place from the run the stream holds; what was read
  // of it is consumed when the run is used up or the stream is handed out.
  int nextByteAfterRun();
  int peekByteAfterRun();
  bool takeRun();
  void consumeHeldRun();

  // Moves the bytes of the held run up to a delimiter, '#' or a zero byte
  // into the token buffer, while it has room for a name's 127; the count it
  // holds.
  std::int32_t takePlainRun(std::int32_t used);
  PdfObject readLiteralString();
  PdfObject readHexString();
  PdfObject readName();
  PdfObject readKeyword(int first);
  PdfObject readNumber(int first);
  // Collects string content in the token buffer, moving full chunks into
  // the result string.
  void collect(PdfString** result, std::int32_t* used, std::uint8_t byte);
  PdfObject finishString(PdfString* result, std::int32_t used);

  // Held until the lexer goes, so that its owner may still ask the stream
  // where the reading ended.
  PdfObject current_;
  bool ended_ = false;
  const std::uint8_t* runStart_ = nullptr;
  const std::uint8_t* cursor_ = nullptr;
  const std::uint8_t* runEnd_ = nullptr;
  std::uint8_t tokenBuffer_[kTokenBufferSize];
};

}  // namespace pdffilter
