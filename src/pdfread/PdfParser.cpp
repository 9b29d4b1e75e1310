#include "pdfread/PdfParser.h"

#include <cstdlib>
#include <limits>

#include "pdfread/DocumentCipher.h"
#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfLexer.h"
#include "pdfread/streams/FilterFactory.h"
#include "pdfread/streams/RootStream.h"

namespace pdffilter {

PdfParser::PdfParser(PdfLexer* lexer) : lexer_(lexer), ownsLexer_(true) {
  lexer_->nextToken(&current_);
  lexer_->nextToken(&lookahead_);
}

PdfParser::PdfParser(PdfLexer& lexer) : lexer_(&lexer), ownsLexer_(false) {
  lexer_->nextToken(&current_);
  lexer_->nextToken(&lookahead_);
}

PdfParser::~PdfParser() {
  current_.free();
  lookahead_.free();
  if (ownsLexer_) delete lexer_;
}

void PdfParser::advance() {
  if (inlineImageCount_ > 0) {
    ++inlineImageCount_;
  } else if (lookahead_.isCmd("ID")) {
    lexer_->nextByte();
    inlineImageCount_ = 1;
  }
  current_.free();
  lookahead_.moveTo(&current_);
  if (inlineImageCount_ == 0) {
    lexer_->nextToken(&lookahead_);
  } else if (inlineImageCount_ == 1) {
    lookahead_.initNull();
  } else {
    // Tokens are read afresh here rather than at the next object, so that a
    // loop that only advances (a dictionary skipping what is not a key)
    // still reaches the end of the input.
    current_.free();
    lexer_->nextToken(&current_);
    lexer_->nextToken(&lookahead_);
    inlineImageCount_ = 0;
  }
}

void PdfParser::nextObject(PdfObject* out) {
  abandoned_ = false;
  parseObject(out, 0);
  if (abandoned_) {
    out->free();
    out->initError();
  }
}

void PdfParser::parseObject(PdfObject* out, std::int32_t depth) {
  if (abandoned_) {
    // The object is given up: nothing more of it is read.
    out->initError();
    return;
  }
  if (current_.isCmd("[")) {
    parseArray(out, depth);
  } else if (current_.isCmd("<<")) {
    parseDictionary(out, depth);
  } else if (current_.isInt()) {
    std::int32_t first = current_.integer;
    advance();
    if (current_.isInt() && lookahead_.isCmd("R")) {
      out->initRef(first, current_.integer);
      advance();
      advance();
    } else {
      out->initInt(first);
    }
  } else {
    // The token itself becomes the object: advancing frees nothing of it.
    current_.moveTo(out);
    advance();
  }
}

bool PdfParser::open(bool made, std::int32_t depth, PdfObject* out) {
  advance();
  if (depth < maxNesting_ && made) return true;
  if (depth >= maxNesting_) nestedTooDeep_ = true;
  abandoned_ = true;
  out->free();
  out->initError();
  return false;
}

void PdfParser::parseArray(PdfObject* out, std::int32_t depth) {
  if (!open(depth < maxNesting_ && out->initArray(), depth, out)) return;
  while (!abandoned_ && !current_.isCmd("]") && !current_.is(ObjectKind::Eof)) {
    PdfObject element;
    parseObject(&element, depth + 1);
    out->array->append(&element);
  }
  if (!abandoned_) advance();
}

void PdfParser::parseDictionary(PdfObject* out, std::int32_t depth) {
  if (!open(depth < maxNesting_ && out->initDict(), depth, out)) return;
  while (!abandoned_) {
    if (current_.isCmd(">>") || current_.is(ObjectKind::Eof)) break;
    if (current_.kind != ObjectKind::Name) {
      advance();
      continue;
    }
    // The key takes the name's text over.
    char* key = current_.text;
    current_.kind = ObjectKind::None;
    advance();
    if (current_.is(ObjectKind::Eof) || current_.is(ObjectKind::Error)) {
      releaseText(key);
      break;
    }
    PdfObject value;
    parseObject(&value, depth + 1);
    if (key != nullptr) {
      out->dict->add(key, &value);
    } else {
      value.free();
    }
  }
  if (abandoned_) return;
  if (lookahead_.isCmd("stream")) {
    PdfObject dictionaryObject;
    out->moveTo(&dictionaryObject);
    buildStream(&dictionaryObject, out);
  } else {
    advance();
  }
}

void PdfParser::buildStream(PdfObject* dictionaryObject, PdfObject* out) {
  lexer_->skipToLineEnd();
  PdfStream* source = lexer_->currentStream();
  if (source == nullptr || refuseStreams_) {
    dictionaryObject->free();
    out->initError();
    return;
  }
  std::int32_t dataOffset = source->position();
  PdfObject length;
  dictionaryObject->dict->find("Length", &length);
  // A negative length or one that runs past the largest offset would move
  // the parser backwards or to a wrapped position.
  if (!length.isInt() || length.integer < 0 || length.integer > std::numeric_limits<std::int32_t>::max() - dataOffset) {
    length.free();
    dictionaryObject->free();
    out->initError();
    return;
  }
  std::int32_t dataLength = length.integer;
  length.free();

  PdfObject windowDictionary;
  dictionaryObject->moveTo(&windowDictionary);
  RootStream* window = source->rootStream()->makeWindow(dataOffset, dataLength, &windowDictionary);
  PdfStream* chain = nullptr;
  if (window != nullptr) {
    // The window holds the dictionary; the chain reads its filters from it.
    PdfObject filters;
    filters.initNull();
    if (PdfDict* dict = window->dictionary()) {
      filters.kind = ObjectKind::Dictionary;
      filters.dict = dict;
    }
    PdfStream* bottom = window;
    if (cipher_ != nullptr) bottom = cipher_->wrap(window, cipherNum_, cipherGen_, window->dictionary());
    if (bottom != nullptr) chain = makeFilterChain(bottom, filters);
  }
  if (chain == nullptr) {
    out->initError();
    return;
  }
  out->initStream(chain);
  source->seek(dataOffset + dataLength);
  advance();
  advance();
  if (current_.isCmd("endstream")) advance();
}

}  // namespace pdffilter
