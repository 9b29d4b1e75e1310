// Loading an indirect object: from its offset or from an object stream,
// with the guard against loads that need themselves, and the cache of the
// small objects loaded last.

#include <new>
#include <utility>

#include "pdfread/PdfLexer.h"
#include "pdfread/PdfParser.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/FilterPipeline.h"
#include "pdfread/streams/MemoryStream.h"
#include "pdfread/streams/RootStream.h"

namespace pdffilter {

void XRefTable::dropRecentObjects() {
  for (RecentObject& recent : recent_) {
    recent.object = PdfObject();
    recent.num = -1;
  }
}

PdfObject XRefTable::loadObject(std::int32_t num, std::int32_t gen) {
  PdfObject out = PdfObject::makeNull();
  XRefEntry entry{};
  bool known = entries_.find(num, &entry);
  if (known && !entry.inUse && repairsUnlisted(num)) known = entries_.find(num, &entry);
  if (!known) return out;
  if (entry.generation != gen || entry.offset < 0 || entry.container == XRefEntry::kNullObject) return out;
  const RecentObject& recent = recent_[num % kRecentObjects];
  if (recent.num == num && recent.gen == gen) {
    out = recent.object;
    return out;
  }
  // An object whose reading needs itself (a stream whose Length refers to
  // its own object) resolves to null, as does a chain nested too deep.
  if (loadDepth_ == kMaxLoadDepth) {
    ++refusedLoads_;
    return out;
  }
  for (std::int32_t i = 0; i < loadDepth_; ++i) {
    if (loading_[i] == num) {
      ++refusedLoads_;
      return out;
    }
  }
  std::int32_t refusedBefore = refusedLoads_;
  loading_[loadDepth_++] = num;
  std::int64_t span = entry.container >= 0
                          ? loadStoredObject(num, entry.container, static_cast<std::int32_t>(entry.offset), &out)
                          : parseObject(num, gen, entry.offset, &out);
  --loadDepth_;
  if (out.isNull() && entry.container == XRefEntry::kDirect && entry.inUse &&
      repairsMisplaced(num, gen, entry.offset)) {
    out = loadObject(num, gen);
    return out;
  }
  // What a refused inner load shaped is not kept: read on its own, the
  // object may come out otherwise.
  if (refusedLoads_ == refusedBefore && span <= kRecentObjectSpan) {
    RecentObject& kept = recent_[num % kRecentObjects];
    kept.object = out;
    kept.num = num;
    kept.gen = gen;
  }
  return out;
}

std::int64_t XRefTable::parseObject(std::int32_t num, std::int32_t gen, std::int64_t offset, PdfObject* out) {
  PdfObject windowObject = windowAt(start_ + offset, -1);
  if (!windowObject.isStream()) return 0;
  // The lexer holds the window until the end of this call.
  RootStream* window = windowObject.stream()->rootStream();
  PdfLexer lexer(std::move(windowObject));
  PdfParser parser(lexer, link_);
  limitNestedLoad(&parser);
  const PdfObject number = parser.nextObject();
  if (number.isInt() && (num < 0 || number.integer() == num)) {
    const PdfObject generation = parser.nextObject();
    if (generation.isInt() && (gen < 0 || generation.integer() == gen)) {
      const PdfObject keyword = parser.nextObject();
      if (keyword.isCmd("obj")) {
        if (cipher_.active()) parser.decryptStreams(&cipher_, number.integer(), generation.integer());
        *out = parser.nextObject();
        noteFilterLimit(*out, number.integer(), generation.integer());
      }
    }
  }
  noteNestingRefusal(parser);
  return window->position() - window->windowStart();
}

void XRefTable::noteFilterLimit(const PdfObject& object, std::int32_t num, std::int32_t gen) {
  // A chain cut at the stage limit says so before anything is read.
  if (object.isStream() && object.stream()->status() == StreamStatus::LimitReached) {
    warnings_.add(ReaderWarningKind::FilterLimit, num, gen, FilterPipeline::kMaxStages);
  }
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
  PdfObject windowObject = PdfObject::makeStream(new (std::nothrow) MemoryStream(
      stored->bytes, static_cast<std::int32_t>(begin), static_cast<std::int32_t>(end - begin), PdfObject::makeNull()));
  if (!windowObject.isStream()) return 0;
  {
    PdfLexer lexer(std::move(windowObject));
    PdfParser parser(lexer, link_);
    parser.refuseStreams();
    limitNestedLoad(&parser);
    *out = parser.nextObject();
    noteNestingRefusal(parser);
  }
  if (out->is(ObjectKind::Error) || out->is(ObjectKind::Eof)) *out = PdfObject::makeNull();
  return end - begin;
}

}  // namespace pdffilter
