#pragma once

// Parses objects from short texts, the way the reader parses a file.
#include <memory>
#include <string>

#include "pdfread/MemoryFile.h"
#include "pdfread/PdfLexer.h"
#include "pdfread/PdfObject.h"
#include "pdfread/PdfParser.h"
#include "pdfread/streams/FileStream.h"

namespace pdffilter::test {

using Held = HeldObject;

class ParsedText {
 public:
  explicit ParsedText(const std::string& text) : file_(text) {
    PdfObject none;
    none.initNull();
    PdfObject window;
    window.initStream(new FileStream(file_.get(), 0, -1, &none));
    parser_ = std::make_unique<PdfParser>(new PdfLexer(&window));
  }
  void next(PdfObject* out) { parser_->nextObject(out); }
  std::FILE* file() const { return file_.get(); }

 private:
  MemoryFile file_;
  std::unique_ptr<PdfParser> parser_;
};

// The first object of the text.
inline void parseFirst(const std::string& text, PdfObject* out) {
  ParsedText parsed(text);
  parsed.next(out);
}

}  // namespace pdffilter::test
