#include "pdfread/PdfParser.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "pdfread/DocumentCipher.h"
#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfLexer.h"
#include "pdfread/streams/FilterFactory.h"
#include "pdfread/streams/RootStream.h"

namespace pdffilter {

PdfParser::PdfParser(PdfLexer* lexer, TableLink* link)
    : lexer_(lexer), ownsLexer_(true), link_(link), current_(lexer_->nextToken()), lookahead_(lexer_->nextToken()) {}

PdfParser::PdfParser(PdfLexer& lexer, TableLink* link)
    : lexer_(&lexer), ownsLexer_(false), link_(link), current_(lexer_->nextToken()), lookahead_(lexer_->nextToken()) {}

void PdfParser::readToken(PdfObject* slot) {
  // Every token passes here: it is made where it stays rather than moved
  // in, the slot holding nothing to let go.
  slot->~PdfObject();
  new (slot) PdfObject(lexer_->nextToken());
}

PdfParser::~PdfParser() {
  if (ownsLexer_) delete lexer_;
}

void PdfParser::advance() {
  if (inlineImageCount_ > 0) {
    ++inlineImageCount_;
  } else if (lookahead_.isCmd("ID")) {
    lexer_->nextByte();
    inlineImageCount_ = 1;
  }
  current_ = std::move(lookahead_);
  if (inlineImageCount_ == 0) {
    readToken(&lookahead_);
  } else if (inlineImageCount_ == 1) {
    lookahead_ = PdfObject::makeNull();
  } else {
    // Tokens are read afresh here rather than at the next object, so that a
    // loop that only advances (a dictionary skipping what is not a key)
    // still reaches the end of the input.
    current_ = lexer_->nextToken();
    lookahead_ = lexer_->nextToken();
    inlineImageCount_ = 0;
  }
}

PdfObject PdfParser::nextObject() {
  abandoned_ = false;
  PdfObject object = parseObject(0);
  if (abandoned_) object = PdfObject::makeError();
  return object;
}

PdfObject PdfParser::parseObject(std::int32_t depth) {
  // An object given up: nothing more of it is read.
  if (abandoned_) return PdfObject::makeError();
  if (current_.isCmd("[")) return parseArray(depth);
  if (current_.isCmd("<<")) return parseDictionary(depth);
  if (current_.isInt()) {
    // Kept whole: an offset or a length may be past 4 GiB.
    const std::int64_t first = current_.wideInteger();
    const std::int32_t num = current_.integer();
    advance();
    if (current_.isInt() && lookahead_.isCmd("R")) {
      const std::int32_t gen = current_.integer();
      advance();
      advance();
      return PdfObject::makeRef(num, gen);
    }
    return PdfObject::makeInt(first);
  }
  // The token itself becomes the object.
  PdfObject token = std::move(current_);
  advance();
  return token;
}

bool PdfParser::open(bool made, std::int32_t depth) {
  advance();
  if (depth < maxNesting_ && made) return true;
  if (depth >= maxNesting_) nestedTooDeep_ = true;
  abandoned_ = true;
  return false;
}

PdfObject PdfParser::parseArray(std::int32_t depth) {
  PdfObject out = depth < maxNesting_ ? PdfObject::makeArray(link_) : PdfObject();
  if (open(out.isArray(), depth)) {
    // Nobody else holds the array while it is read.
    PdfArray* array = out.mutableArray();
    while (!abandoned_ && !current_.isCmd("]") && !current_.is(ObjectKind::Eof)) array->append(parseObject(depth + 1));
    if (!abandoned_) advance();
  } else {
    out = PdfObject::makeError();
  }
  return out;
}

PdfObject PdfParser::parseDictionary(std::int32_t depth) {
  PdfObject out = depth < maxNesting_ ? PdfObject::makeDict(link_) : PdfObject();
  if (!open(out.isDict(), depth)) {
    out = PdfObject::makeError();
    return out;
  }
  PdfDict* dict = out.mutableDict();
  while (!abandoned_) {
    if (current_.isCmd(">>") || current_.is(ObjectKind::Eof)) break;
    if (current_.kind() != ObjectKind::Name) {
      advance();
      continue;
    }
    PdfObject key = std::move(current_);
    advance();
    if (current_.is(ObjectKind::Eof) || current_.is(ObjectKind::Error)) break;
    PdfObject value = parseObject(depth + 1);
    dict->add(std::move(key), std::move(value));
  }
  if (abandoned_) return out;
  if (lookahead_.isCmd("stream")) {
    out = buildStream(std::move(out));
  } else {
    advance();
  }
  return out;
}

PdfObject PdfParser::buildStream(PdfObject dictionaryObject) {
  lexer_->skipToLineEnd();
  PdfStream* source = lexer_->currentStream();
  if (source == nullptr || refuseStreams_) return PdfObject::makeError();
  const std::int64_t dataOffset = source->position();
  const PdfObject length = dictionaryObject.dict()->find("Length");
  // A negative length would move the parser backwards.  Past 2^31 - 1 a
  // stream ends inside its file (one past 2 GiB), never beyond: a larger
  // length is a made-up or wrapped one.
  const std::int64_t end =
      length.isInt() && length.wideInteger() >= 0 ? std::min(length.wideInteger(), kMaxStreamEnd) + dataOffset : -1;
  if (end < 0 || (end > std::numeric_limits<std::int32_t>::max() && end > source->rootStream()->sourceSize())) {
    return PdfObject::makeError();
  }
  const std::int64_t dataLength = length.wideInteger();

  RootStream* window = source->rootStream()->makeWindow(dataOffset, dataLength, std::move(dictionaryObject));
  PdfStream* chain = nullptr;
  if (window != nullptr) {
    // The window holds the dictionary; the chain reads its filters from it.
    const PdfObject filters = window->dictionaryObject();
    PdfStream* bottom = window;
    if (cipher_ != nullptr) bottom = cipher_->wrap(window, cipherNum_, cipherGen_, window->dictionary());
    if (bottom != nullptr) chain = makeFilterChain(bottom, filters);
  }
  if (chain == nullptr) return PdfObject::makeError();
  PdfObject stream = PdfObject::makeStream(chain);
  source->seek(dataOffset + dataLength);
  advance();
  advance();
  if (current_.isCmd("endstream")) advance();
  return stream;
}

}  // namespace pdffilter
