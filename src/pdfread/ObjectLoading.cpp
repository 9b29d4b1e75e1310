// Loading an indirect object: from its offset or from an object stream,
// with the guard against loads that need themselves, and the cache of the
// small objects loaded last.

#include <new>

#include "pdfread/PdfLexer.h"
#include "pdfread/PdfParser.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/MemoryStream.h"
#include "pdfread/streams/RootStream.h"

namespace pdffilter {

void XRefTable::dropRecentObjects() {
  for (RecentObject& recent : recent_) {
    recent.object.free();
    recent.num = -1;
  }
}

void XRefTable::loadObject(std::int32_t num, std::int32_t gen, PdfObject* out) {
  out->initNull();
  const XRefEntry* known = entries_.find(num);
  if (known != nullptr && !known->inUse && repairsUnlisted(num)) known = entries_.find(num);
  if (known == nullptr) return;
  const XRefEntry entry = *known;
  if (entry.generation != gen || entry.offset < 0 || entry.container == XRefEntry::kNullObject) return;
  RecentObject& recent = recent_[num % kRecentObjects];
  if (recent.num == num && recent.gen == gen) {
    recent.object.copy(out);
    return;
  }
  // An object whose reading needs itself (a stream whose Length refers to
  // its own object) resolves to null, as does a chain nested too deep.
  if (loadDepth_ == kMaxLoadDepth) {
    ++refusedLoads_;
    return;
  }
  for (std::int32_t i = 0; i < loadDepth_; ++i) {
    if (loading_[i] == num) {
      ++refusedLoads_;
      return;
    }
  }
  std::int32_t refusedBefore = refusedLoads_;
  loading_[loadDepth_++] = num;
  std::int64_t span = entry.container >= 0 ? loadStoredObject(num, entry.container, entry.offset, out)
                                           : parseObject(num, gen, entry.offset, out);
  --loadDepth_;
  if (out->isNull() && entry.container == XRefEntry::kDirect && entry.inUse &&
      repairsMisplaced(num, gen, entry.offset)) {
    return loadObject(num, gen, out);
  }
  // What a refused inner load shaped is not kept: read on its own, the
  // object may come out otherwise.
  if (refusedLoads_ == refusedBefore && span <= kRecentObjectSpan) {
    RecentObject& kept = recent_[num % kRecentObjects];
    kept.object.free();
    out->copy(&kept.object);
    kept.num = num;
    kept.gen = gen;
  }
}

std::int64_t XRefTable::parseObject(std::int32_t num, std::int32_t gen, std::int32_t offset, PdfObject* out) {
  PdfObject windowObject;
  if (!windowAt(std::int64_t{start_} + offset, -1, &windowObject)) return 0;
  // The lexer holds the window until the end of this call.
  RootStream* window = windowObject.stream->rootStream();
  PdfLexer lexer(&windowObject);
  PdfParser parser(lexer);
  limitNestedLoad(&parser);
  HeldObject number, generation, keyword;
  parser.nextObject(&number);
  if (number.isInt() && (num < 0 || number.integer == num)) {
    parser.nextObject(&generation);
    if (generation.isInt() && (gen < 0 || generation.integer == gen)) {
      parser.nextObject(&keyword);
      if (keyword.isCmd("obj")) {
        if (cipher_.active()) parser.decryptStreams(&cipher_, number.integer, generation.integer);
        out->free();
        parser.nextObject(out);
      }
    }
  }
  noteNestingRefusal(parser);
  return std::int64_t{window->position()} - window->windowStart();
}

void XRefTable::limitNestedLoad(PdfParser* parser) const {
  if (loadDepth_ > 1) parser->limitNesting(kNestedLoadNesting);
}

void XRefTable::noteNestingRefusal(const PdfParser& parser) {
  // Loaded elsewhere, the object may nest deep enough.
  if (loadDepth_ > 1 && parser.nestedTooDeep()) ++refusedLoads_;
}

std::int64_t XRefTable::loadStoredObject(std::int32_t num, std::int32_t container, std::int32_t index, PdfObject* out) {
  const ObjectStream* stored = openObjectStream(container);
  if (stored == nullptr) return 0;
  // The index the table gives, or else the object's place in the list.
  std::int32_t at = -1;
  if (index < stored->count && stored->pairs[2 * index] == num) {
    at = index;
  } else {
    for (std::int32_t i = 0; i < stored->count && at < 0; ++i) {
      if (stored->pairs[2 * i] == num) at = i;
    }
  }
  if (at < 0) return 0;
  const std::int64_t begin = std::int64_t{stored->first} + stored->pairs[2 * at + 1];
  std::int64_t end = stored->bytes->size();
  if (at + 1 < stored->count) {
    std::int64_t next = std::int64_t{stored->first} + stored->pairs[2 * at + 3];
    if (next > begin && next < end) end = next;
  }
  if (begin >= stored->bytes->size()) return 0;

  // The window holds its own reference on the bytes, so the stream may
  // leave the cache while the object is read.
  PdfObject none;
  none.initNull();
  PdfObject windowObject;
  windowObject.initStream(new (std::nothrow) MemoryStream(stored->bytes, static_cast<std::int32_t>(begin),
                                                          static_cast<std::int32_t>(end - begin), &none));
  if (windowObject.stream == nullptr) return 0;
  {
    PdfLexer lexer(&windowObject);
    PdfParser parser(lexer);
    parser.refuseStreams();
    limitNestedLoad(&parser);
    out->free();
    parser.nextObject(out);
    noteNestingRefusal(parser);
  }
  if (out->is(ObjectKind::Error) || out->is(ObjectKind::Eof)) {
    out->free();
    out->initNull();
  }
  return end - begin;
}

}  // namespace pdffilter
