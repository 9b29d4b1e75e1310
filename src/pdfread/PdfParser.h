#pragma once

// Builds whole objects (arrays, dictionaries, references, stream objects)
// from a lexer's tokens, with two tokens of look-ahead.
#include <cstdint>

#include "pdfread/PdfObject.h"

namespace pdffilter {

class DocumentCipher;
class PdfLexer;
class TableLink;

class PdfParser {
 public:
  // Arrays and dictionaries nested deeper than this make the whole object
  // being read an error object.
  static constexpr std::int32_t kMaxNesting = 100;
  // No stream's data ends past this (1 TiB - 1, the reader's largest file).
  static constexpr std::int64_t kMaxStreamEnd = (std::int64_t{1} << 40) - 1;

  // Takes over the lexer.  The containers read hold link, through which
  // their references resolve: the table of the document read from, or
  // none (references then stay themselves).
  explicit PdfParser(PdfLexer* lexer, TableLink* link = nullptr);
  // Reads from a lexer that outlives the parser (one on the stack beside it).
  explicit PdfParser(PdfLexer& lexer, TableLink* link = nullptr);
  PdfParser(const PdfParser&) = delete;
  PdfParser& operator=(const PdfParser&) = delete;
  ~PdfParser();

  // One complete object; eof at the end of the input.
  PdfObject nextObject();
  // Stream objects read from now on are deciphered as the data of object
  // (num, gen) of an encrypted file.
  void decryptStreams(const DocumentCipher* cipher, std::int32_t num, std::int32_t gen) {
    cipher_ = cipher;
    cipherNum_ = num;
    cipherGen_ = gen;
  }
  // Stream objects read from now on are error objects (data that is itself
  // decoded from a stream holds no streams).
  void refuseStreams() { refuseStreams_ = true; }
  // Arrays and dictionaries nested deeper than most (at most kMaxNesting)
  // make the object an error object; whether that happened.
  void limitNesting(std::int32_t most) { maxNesting_ = most < kMaxNesting ? most : kMaxNesting; }
  bool nestedTooDeep() const { return nestedTooDeep_; }

 private:
  void advance();
  // The next token made in a slot just emptied.
  void readToken(PdfObject* slot);
  PdfObject parseObject(std::int32_t depth);
  PdfObject parseArray(std::int32_t depth);
  PdfObject parseDictionary(std::int32_t depth);
  // Consumes the opening token; false (the read abandoned) when the
  // container is too deep or could not be made.
  bool open(bool made, std::int32_t depth);
  // With current at >> and lookahead at stream: the dictionary's stream
  // object, or an error object.
  PdfObject buildStream(PdfObject dictionaryObject);

  PdfLexer* lexer_;
  bool ownsLexer_;
  TableLink* link_;
  PdfObject current_;
  PdfObject lookahead_;
  std::int32_t inlineImageCount_ = 0;
  bool abandoned_ = false;
  const DocumentCipher* cipher_ = nullptr;
  std::int32_t cipherNum_ = 0;
  std::int32_t cipherGen_ = 0;
  bool refuseStreams_ = false;
  std::int32_t maxNesting_ = kMaxNesting;
  bool nestedTooDeep_ = false;
};

}  // namespace pdffilter
