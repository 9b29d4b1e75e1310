// Object streams decoded into memory, the last few kept, within what the
// file may still decode.

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "pdfread/PdfDict.h"
#include "pdfread/PdfLexer.h"
#include "pdfread/PdfParser.h"
#include "pdfread/XRefTable.h"
#include "pdfread/XRefText.h"
#include "pdfread/streams/MemoryStream.h"

namespace pdffilter {

using namespace xref_text;

void XRefTable::dropObjectStreams() {
  for (ObjectStream& cached : objectStreams_) {
    if (cached.bytes != nullptr) cached.bytes->release();
    delete[] cached.pairs;
    cached = ObjectStream{};
  }
  refusedObjectStreams_.clear();
}

const XRefTable::ObjectStream* XRefTable::openObjectStream(std::int32_t num) {
  for (ObjectStream& cached : objectStreams_) {
    if (cached.num == num) {
      cached.lastUse = ++objectStreamClock_;
      return &cached;
    }
  }
  // An object stream is an object of the file itself, never one stored in
  // another object stream.
  XRefEntry own{};
  if (!entries_.find(num, &own) || own.container != XRefEntry::kDirect || !own.inUse) return nullptr;
  if (refusedObjectStream(num)) return nullptr;
  const PdfObject stream = loadObject(num, own.generation);
  if (!stream.isStream()) return nullptr;
  const PdfDict* dict = stream.stream()->dictionary();
  if (dict == nullptr || !dict->hasType("ObjStm")) return nullptr;
  const std::int64_t count = integerOr(dict, "N", -1);
  const std::int64_t first = integerOr(dict, "First", -1);
  if (count < 0 || first < 0) return nullptr;

  // Decoded in blocks that double, within what the file may still decode;
  // grown in place where the heap can, so that a large stream does not need
  // its old and new block at once.
  std::int64_t capacity = 4096;
  auto* data = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(capacity)));
  if (data == nullptr) return nullptr;
  std::int64_t size = 0;
  PdfStream* source = stream.stream();
  source->restart();
  for (;;) {
    if (size == capacity) {
      const std::int64_t grown = std::min<std::int64_t>({capacity * 2, decodeLeft_ + 1, kMaxGeneration});
      void* block = nullptr;
      if (size < decodeLeft_ && grown > capacity) block = std::realloc(data, static_cast<std::size_t>(grown));
      if (block == nullptr) {
        std::free(data);
        if (size >= decodeLeft_) refuseObjectStream(num);
        return nullptr;
      }
      data = static_cast<std::uint8_t*>(block);
      capacity = grown;
    }
    const std::int32_t got = source->readBlock(data + size, static_cast<std::int32_t>(capacity - size));
    size += got;
    if (size < capacity) break;
  }
  if (size > decodeLeft_) {
    std::free(data);
    refuseObjectStream(num);
    return nullptr;
  }
  decodeLeft_ -= size;
  if (first > size) {
    std::free(data);
    return nullptr;
  }
  SharedBytes* bytes = SharedBytes::adopt(data, static_cast<std::int32_t>(size));
  if (bytes == nullptr) return nullptr;

  // The list of number and offset pairs before First: two integers per
  // object, at least four bytes each pair.
  const std::int64_t listed = std::min<std::int64_t>(count, first / 2 + 1);
  auto* pairs = new (std::nothrow) std::int32_t[static_cast<std::size_t>(listed * 2 + 2)];
  if (pairs == nullptr) {
    bytes->release();
    return nullptr;
  }
  std::int32_t pairCount = 0;
  {
    PdfObject windowObject = PdfObject::makeStream(
        new (std::nothrow) MemoryStream(bytes, 0, static_cast<std::int32_t>(first), PdfObject::makeNull()));
    std::unique_ptr<PdfParser> parser;
    if (windowObject.isStream()) {
      if (auto* lexer = new (std::nothrow) PdfLexer(std::move(windowObject))) {
        parser.reset(new (std::nothrow) PdfParser(lexer, link_));
        if (parser == nullptr) delete lexer;
      }
    }
    if (parser != nullptr) parser->refuseStreams();
    while (parser != nullptr && pairCount < listed) {
      const PdfObject objectNumber = parser->nextObject();
      const PdfObject offset = parser->nextObject();
      if (!objectNumber.isInt() || !offset.isInt() || objectNumber.integer() < 0 || offset.integer() < 0) break;
      pairs[2 * pairCount] = objectNumber.integer();
      pairs[2 * pairCount + 1] = offset.integer();
      ++pairCount;
    }
  }

  ObjectStream* oldest = &objectStreams_[0];
  for (ObjectStream& cached : objectStreams_) {
    if (cached.lastUse < oldest->lastUse) oldest = &cached;
  }
  if (oldest->bytes != nullptr) oldest->bytes->release();
  delete[] oldest->pairs;
  oldest->num = num;
  oldest->bytes = bytes;
  oldest->first = static_cast<std::int32_t>(first);
  oldest->count = pairCount;
  oldest->pairs = pairs;
  oldest->lastUse = ++objectStreamClock_;
  return oldest;
}

}  // namespace pdffilter
