#pragma once

// Parses objects from short texts, the way the reader parses a file.
#include <memory>
#include <string>
#include <utility>

#include "pdfread/MemoryFile.h"
#include "pdfread/PdfLexer.h"
#include "pdfread/PdfObject.h"
#include "pdfread/PdfParser.h"
#include "pdfread/streams/FileStream.h"

namespace pdffilter::test {

class ParsedText {
 public:
  explicit ParsedText(const std::string& text) : file_(text) {
    PdfObject window = PdfObject::makeStream(new FileStream(file_.get(), 0, -1, PdfObject::makeNull()));
    parser_ = std::make_unique<PdfParser>(new PdfLexer(std::move(window)));
  }
  PdfObject next() { return parser_->nextObject(); }
  std::FILE* file() const { return file_.get(); }

 private:
  MemoryFile file_;
  std::unique_ptr<PdfParser> parser_;
};

// The first object of the text.
inline PdfObject parseFirst(const std::string& text) {
  ParsedText parsed(text);
  return parsed.next();
}

}  // namespace pdffilter::test
