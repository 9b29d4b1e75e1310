#include "pdfread/XRefTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>

#include "base/HostKernel.h"
#include "pdfread/PasswordCheck.h"
#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfLexer.h"
#include "pdfread/PdfParser.h"
#include "pdfread/PdfString.h"
#include "pdfread/streams/RootStream.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();
// Decimal numbers are accumulated up to this and then held there, so that
// overlong digit runs cannot overflow; anything this large is out of range
// for every use.
constexpr std::int64_t kSaturated = std::int64_t{1} << 40;

bool isWhite(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

std::int64_t accumulate(std::int64_t value, int digit) {
  value = value * 10 + digit;
  return value > kSaturated ? kSaturated : value;
}

// The value of the leading digits of a fixed-width field (after leading
// spaces); -1 when the field holds no digit.
std::int64_t fieldValue(const std::uint8_t* field, int width) {
  int i = 0;
  while (i < width && field[i] == ' ') ++i;
  if (i == width || !isDigit(field[i])) return -1;
  std::int64_t value = 0;
  for (; i < width && isDigit(field[i]); ++i) value = accumulate(value, field[i] - '0');
  return value;
}

void skipWhite(PdfStream* stream) {
  while (isWhite(stream->peekByte())) stream->readByte();
}

// Up to 20 digits and the byte after them; false when there is no digit or
// the data ends.
bool readDecimal(PdfStream* stream, std::int64_t* out) {
  std::int64_t value = 0;
  int digits = 0;
  int c = stream->readByte();
  while (isDigit(c) && digits < 20) {
    value = accumulate(value, c - '0');
    ++digits;
    c = stream->readByte();
  }
  if (digits == 0 || c < 0) return false;
  *out = value;
  return true;
}

// The reader's thread slot, taken on first use.  Process-wide and written
// without a lock, as the host calls one entry at a time per thread and the
// first document is opened before threads share the module.
constexpr std::int32_t kNoSlot = -1;
std::int32_t xrefSlot = kNoSlot;
bool slotTaken = false;
XRefTable* processXRef = nullptr;

std::int32_t readerSlot() {
  if (!slotTaken) {
    slotTaken = true;
    xrefSlot = HostTlsAlloc();
  }
  return xrefSlot;
}

}  // namespace

XRefTable* currentXRef() {
  std::int32_t slot = readerSlot();
  return slot == kNoSlot ? processXRef : static_cast<XRefTable*>(HostTlsGet(slot));
}

void setCurrentXRef(XRefTable* table) {
  std::int32_t slot = readerSlot();
  if (slot == kNoSlot) {
    processXRef = table;
    return;
  }
  HostTlsSet(slot, table);
  // The thread's end is then reported, so that a table left open is freed.
  if (table != nullptr) platform::noteThreadUse();
}

void releaseThreadXRef() {
  if (!slotTaken || xrefSlot == kNoSlot) return;
  auto* table = static_cast<XRefTable*>(HostTlsGet(xrefSlot));
  if (table == nullptr) return;
  HostTlsSet(xrefSlot, nullptr);
  XRefTable::destroy(table);
}

XRefTable* XRefTable::create(RootStream* stream, const PdfString* ownerPassword, const PdfString* userPassword,
                             std::int32_t rightsFlag, std::int32_t requiredRevision) {
  platform::GlobalHandle handle = platform::globalAlloc(sizeof(XRefTable));
  if (handle == nullptr) return nullptr;
  void* memory = platform::globalLock(handle);
  if (memory == nullptr) {
    platform::globalFree(handle);
    return nullptr;
  }
  return new (memory) XRefTable(stream, ownerPassword, userPassword, rightsFlag, requiredRevision);
}

void XRefTable::destroy(XRefTable* table) {
  if (table == nullptr) return;
  table->~XRefTable();
  platform::GlobalHandle handle = platform::globalHandle(table);
  platform::globalUnlock(handle);
  platform::globalFree(handle);
}

XRefTable::XRefTable(RootStream* stream, const PdfString* ownerPassword, const PdfString* userPassword,
                     std::int32_t rightsFlag, std::int32_t requiredRevision)
    : stream_(stream), start_(stream->windowStart()) {
  XRefTable* saved = currentXRef();
  setCurrentXRef(nullptr);
  ok_ = 1;

  bool usable = false;
  std::int32_t offset = readTrailer();
  if (offset != 0) {
    // A Size that no table can be had for fails the reading like a broken
    // section does.
    if (size_ >= 0 && size_ < kMaxObjects && allocateEntries(size_ + 1)) {
      try {
        // A Prev chain that comes back to a section already read ends there.
        std::unordered_set<std::int32_t> seen;
        std::int32_t next = offset;
        while (next != -1 && seen.insert(next).second) {
          if (!readSection(next, &next)) {
            ok_ = 0;
            break;
          }
        }
      } catch (const std::bad_alloc&) {
        ok_ = 0;
      }
    } else {
      ok_ = 0;
    }
    usable = ok_ != 0;
  }
  if (!usable) {
    releaseEntries();
    size_ = 0;
    usable = rebuild();
  }
  if (!usable) {
    ok_ = 0;
    setCurrentXRef(saved);
    return;
  }
  ok_ = 1;
  setCurrentXRef(this);
  if (securityRefuses(ownerPassword, userPassword, rightsFlag, requiredRevision)) {
    ok_ = 0;
    setCurrentXRef(saved);
  }
}

XRefTable::~XRefTable() {
  releaseEntries();
  trailer_.free();
  for (RecentObject& recent : recent_) recent.object.free();
}

bool XRefTable::allocateEntries(std::int32_t count) {
  releaseEntries();
  return growEntries(count);
}

// The block's capacity grows geometrically while its entry count follows
// what the reading asks for, so a rebuild that meets ever larger numbers
// does not copy the block each time.
bool XRefTable::growEntries(std::int32_t count) {
  if (count <= entryCount_) return true;
  if (count > kMaxObjects + 1) return false;
  if (count > entryCapacity_) {
    std::int64_t capacity = std::max<std::int64_t>(count, std::int64_t{entryCapacity_} * 2);
    if (capacity > kMaxObjects + 1) capacity = kMaxObjects + 1;
    void* grown = std::realloc(entries_, static_cast<std::size_t>(capacity) * sizeof(XRefEntry));
    if (grown == nullptr) return false;
    entries_ = static_cast<XRefEntry*>(grown);
    entryCapacity_ = static_cast<std::int32_t>(capacity);
  }
  for (std::int32_t i = entryCount_; i < count; ++i) entries_[i] = XRefEntry{-1, 0, 0};
  entryCount_ = count;
  return true;
}

void XRefTable::releaseEntries() {
  std::free(entries_);
  entries_ = nullptr;
  entryCount_ = entryCapacity_ = 0;
}

PdfParser* XRefTable::parserAt(std::int64_t absoluteOffset, std::int64_t length, RootStream** windowOut) {
  if (absoluteOffset < 0 || absoluteOffset > kMaxOffset || length > kMaxOffset) return nullptr;
  PdfObject noDictionary;
  noDictionary.initNull();
  RootStream* window =
      stream_->makeWindow(static_cast<std::int32_t>(absoluteOffset), static_cast<std::int32_t>(length), &noDictionary);
  if (window == nullptr) return nullptr;
  PdfObject windowObject;
  windowObject.initStream(window);
  auto* lexer = new (std::nothrow) PdfLexer(&windowObject);
  if (lexer == nullptr) {
    windowObject.free();
    return nullptr;
  }
  auto* parser = new (std::nothrow) PdfParser(lexer);
  if (parser == nullptr) delete lexer;
  if (windowOut != nullptr) *windowOut = window;
  return parser;
}

std::int32_t XRefTable::readTrailer() {
  stream_->seek(-1024);
  char tail[1024];
  int count = 0;
  for (int c; count < 1024 && (c = stream_->readByte()) >= 0;) tail[count++] = static_cast<char>(c);
  int at = -1;
  for (int i = count - 9; i >= 0; --i) {
    if (std::memcmp(tail + i, "startxref", 9) == 0) {
      at = i;
      break;
    }
  }
  if (at < 0) return 0;
  int i = at + 9;
  while (i < count && isWhite(static_cast<unsigned char>(tail[i]))) ++i;
  bool negative = false;
  if (i < count && (tail[i] == '-' || tail[i] == '+')) negative = tail[i++] == '-';
  std::int64_t offset = 0;
  for (; i < count && isDigit(tail[i]); ++i) offset = accumulate(offset, tail[i] - '0');
  // A negative offset would count back from the end of the file.
  if (negative || offset <= 0 || start_ + offset > kMaxOffset) return 0;

  stream_->seek(static_cast<std::int32_t>(start_ + offset));
  std::int64_t consumed = 0;
  char keyword[4];
  for (char& k : keyword) {
    int c;
    do {
      c = stream_->readByte();
      ++consumed;
    } while (c == '\r' || c == '\n');
    if (c < 0 || c == 0xFF) return 0;
    k = static_cast<char>(c);
  }
  if (std::memcmp(keyword, "xref", 4) != 0) return 0;

  // Subsection headers are stepped over arithmetically, every entry being
  // 20 bytes, to reach the trailer.
  std::int64_t position = offset + consumed;
  for (;;) {
    if (start_ + position > kMaxOffset) return 0;
    stream_->seek(static_cast<std::int32_t>(start_ + position));
    std::uint8_t bytes[35];
    for (std::uint8_t& b : bytes) {
      int c = stream_->readByte();
      if (c < 0) return 0;
      b = static_cast<std::uint8_t>(c);
    }
    if (std::memcmp(bytes, "trailer", 7) == 0) break;
    int k = 0;
    while (k < 35 && isWhite(bytes[k])) ++k;
    while (k < 35 && isDigit(bytes[k])) ++k;
    while (k < 35 && isWhite(bytes[k])) ++k;
    std::int64_t entries = 0;
    for (; k < 35 && isDigit(bytes[k]); ++k) entries = accumulate(entries, bytes[k] - '0');
    while (k < 35 && isWhite(bytes[k])) ++k;
    if (k == 0) return 0;
    position += k + 20 * entries;
  }

  PdfParser* parser = parserAt(start_ + position + 7);
  if (parser == nullptr) return 0;
  trailer_.free();
  parser->nextObject(&trailer_);
  delete parser;
  if (!trailer_.isDict()) return 0;
  PdfObject value;
  trailer_.dict->findRaw("Size", &value);
  bool sized = value.isInt();
  if (sized) size_ = value.integer;
  value.free();
  if (!sized) return 0;
  trailer_.dict->findRaw("Root", &value);
  bool rooted = value.isRef();
  if (rooted) {
    rootNum_ = value.ref.num;
    rootGen_ = value.ref.gen;
  }
  value.free();
  if (!rooted) return 0;
  return static_cast<std::int32_t>(offset);
}

bool XRefTable::readSection(std::int32_t offset, std::int32_t* previous) {
  *previous = -1;
  std::int64_t absolute = std::int64_t{start_} + offset;
  if (offset < 0 || absolute <= 0 || absolute > kMaxOffset) return false;
  stream_->seek(static_cast<std::int32_t>(absolute));
  int c;
  do {
    c = stream_->readByte();
  } while (isWhite(c));
  if (c != 'x' || stream_->readByte() != 'r' || stream_->readByte() != 'e' || stream_->readByte() != 'f') return false;
  for (;;) {
    skipWhite(stream_);
    if (stream_->peekByte() == 't') {
      PdfParser* parser = parserAt(stream_->position());
      if (parser == nullptr) return false;
      PdfObject keyword;
      PdfObject dictionary;
      parser->nextObject(&keyword);
      bool good = keyword.isCmd("trailer");
      if (good) {
        parser->nextObject(&dictionary);
        good = dictionary.isDict();
      }
      if (good) {
        PdfObject prev;
        dictionary.dict->findRaw("Prev", &prev);
        if (prev.isInt()) *previous = prev.integer;
        prev.free();
      }
      keyword.free();
      dictionary.free();
      delete parser;
      return good;
    }
    std::int64_t first = 0;
    std::int64_t count = 0;
    if (!readDecimal(stream_, &first)) return false;
    skipWhite(stream_);
    if (!readDecimal(stream_, &count)) return false;
    skipWhite(stream_);
    if (!readSubsection(static_cast<std::int32_t>(std::min(first, kMaxOffset)), count)) return false;
  }
}

bool XRefTable::readSubsection(std::int32_t first, std::int64_t count) {
  std::int64_t num = first;
  for (std::int64_t i = 0; i < count; ++i, ++num) {
    std::uint8_t bytes[20];
    for (std::uint8_t& b : bytes) {
      int c = stream_->readByte();
      if (c < 0) return false;
      b = static_cast<std::uint8_t>(c);
    }
    // Entries numbered beyond the table the trailer's Size asked for are
    // passed over.
    if (num >= entryCount_) continue;
    XRefEntry& entry = entries_[num];
    if (entry.offset >= 0) continue;  // a newer section's entry stands
    std::int64_t offset = fieldValue(bytes, 10);
    std::int64_t generation = fieldValue(bytes + 11, 5);
    if (offset < 0 || offset > kMaxOffset || generation < 0 || (bytes[17] != 'n' && bytes[17] != 'f')) return false;
    entry.offset = static_cast<std::int32_t>(offset);
    entry.generation = static_cast<std::int32_t>(generation);
    entry.inUse = bytes[17] == 'n' ? 1 : 0;
    if (num == 1 && first == 1 && entry.offset == 0 && entry.generation == 65535 && entry.inUse == 0) {
      // A first subsection numbered from 1 whose first entry is the head of
      // the free list was meant to start at 0.
      entries_[0] = entry;
      entry = XRefEntry{-1, 0, 0};
      num = 0;
    }
  }
  return true;
}

bool XRefTable::rebuild() {
  stream_->restart();
  // Trailer lines are parsed after the scan, each in a window that ends
  // where the next trailer line starts: a trailer dictionary never spans
  // one, and a file of unclosed trailers cannot make every parse run to the
  // end of the file.
  std::int32_t* trailers = nullptr;
  std::int32_t trailerCount = 0;
  std::int32_t trailerCapacity = 0;
  char line[256];
  for (;;) {
    std::int32_t position = stream_->position();
    if (stream_->readLine(line, sizeof line) == nullptr) break;
    if (std::strncmp(line, "trailer", 7) == 0) {
      if (trailerCount == trailerCapacity) {
        std::int32_t grown = trailerCapacity == 0 ? 16 : trailerCapacity * 2;
        void* block = std::realloc(trailers, static_cast<std::size_t>(grown) * sizeof(std::int32_t));
        if (block == nullptr) break;
        trailers = static_cast<std::int32_t*>(block);
        trailerCapacity = grown;
      }
      trailers[trailerCount++] = position;
    } else if (isDigit(static_cast<unsigned char>(line[0]))) {
      noteHeader(line, position);
    }
  }

  bool found = false;
  for (std::int32_t i = 0; i < trailerCount; ++i) {
    std::int64_t from = std::int64_t{trailers[i]} + 8;
    std::int64_t length = -1;
    if (i + 1 < trailerCount) length = std::max<std::int64_t>(0, trailers[i + 1] - from);
    trailer_.free();
    if (PdfParser* parser = parserAt(from, length)) {
      parser->nextObject(&trailer_);
      delete parser;
    }
    if (trailer_.isDict()) {
      PdfObject root;
      trailer_.dict->findRaw("Root", &root);
      if (root.isRef()) {
        rootNum_ = root.ref.num;
        rootGen_ = root.ref.gen;
        found = true;
      }
      root.free();
    }
  }
  std::free(trailers);
  return found;
}

void XRefTable::noteHeader(const char* line, std::int32_t position) {
  const char* p = line;
  std::int64_t num = 0;
  for (; isDigit(*p); ++p) num = accumulate(num, *p - '0');
  if (!isWhite(*p)) return;
  while (isWhite(*p)) ++p;
  if (!isDigit(*p)) return;
  std::int64_t generation = 0;
  for (; isDigit(*p); ++p) generation = accumulate(generation, *p - '0');
  if (!isWhite(*p)) return;
  while (isWhite(*p)) ++p;
  if (std::strncmp(p, "obj", 3) != 0) return;
  // Numbers no table can be had for, and generations beyond 32 bits, are
  // skipped.
  if (num >= kMaxObjects || generation > kMaxOffset) return;
  if (num >= size_) {
    auto grown = static_cast<std::int32_t>((num / 256 + 1) * 256);
    if (!growEntries(grown)) return;
    size_ = grown;
  }
  XRefEntry& entry = entries_[num];
  if (entry.inUse && entry.generation > generation) return;
  entry = XRefEntry{position - start_, static_cast<std::int32_t>(generation), 1};
}

void XRefTable::loadObject(std::int32_t num, std::int32_t gen, PdfObject* out) {
  out->initNull();
  if (num < 0 || num >= entryCount_) return;
  const XRefEntry entry = entries_[num];
  if (entry.generation != gen || entry.offset < 0) return;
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
  std::int64_t span = parseObject(num, gen, entry.offset, out);
  --loadDepth_;
  // What a refused inner load shaped is not kept: read on its own, the
  // object may come out otherwise.
  if (refusedLoads_ == refusedBefore && span <= kRecentObjectSpan) {
    RecentObject& slot = recent_[num % kRecentObjects];
    slot.object.free();
    out->copy(&slot.object);
    slot.num = num;
    slot.gen = gen;
  }
}

std::int64_t XRefTable::parseObject(std::int32_t num, std::int32_t gen, std::int32_t offset, PdfObject* out) {
  RootStream* window = nullptr;
  PdfParser* parser = parserAt(std::int64_t{start_} + offset, -1, &window);
  if (parser == nullptr) return 0;
  PdfObject number;
  PdfObject generation;
  PdfObject keyword;
  parser->nextObject(&number);
  if (number.isInt() && number.integer == num) {
    parser->nextObject(&generation);
    if (generation.isInt() && generation.integer == gen) {
      parser->nextObject(&keyword);
      if (keyword.isCmd("obj")) {
        out->free();
        parser->nextObject(out);
      }
    }
  }
  number.free();
  generation.free();
  keyword.free();
  std::int64_t span = std::int64_t{window->position()} - window->windowStart();
  delete parser;
  return span;
}

bool XRefTable::securityRefuses(const PdfString* ownerPassword, const PdfString* userPassword, std::int32_t rightsFlag,
                                std::int32_t requiredRevision) {
  if (!trailer_.isDict()) return false;
  PdfObject encrypt;
  trailer_.dict->find("Encrypt", &encrypt);
  if (!encrypt.isDict()) {
    encrypt.free();
    return false;
  }
  encrypted_ = 1;
  PdfObject length, revision, owner, user, permissions, id;
  encrypt.dict->find("Length", &length);
  keyLength_ = length.isInt() ? length.integer / 8 : 5;
  encrypt.dict->find("R", &revision);
  encrypt.dict->find("O", &owner);
  encrypt.dict->find("U", &user);
  encrypt.dict->find("P", &permissions);
  trailer_.dict->find("ID", &id);

  // Without an integer revision there is no algorithm to check with.
  bool refused = !revision.isInt() || !owner.isString() || owner.string->length() != 32 || !user.isString() ||
                 user.string->length() != 32 || !permissions.isInt() || !id.isArray() || id.array->length() < 1;
  if (!refused) {
    PdfObject id0;
    id.array->at(0, &id0);
    if (id0.isString()) {
      PasswordCheck check{
          owner.string->bytes(), user.string->bytes(), permissions.integer, id0.string, revision.integer, keyLength_};
      refused = !check.accepts(ownerPassword, userPassword, rightsFlag, requiredRevision);
    } else {
      refused = true;
    }
    id0.free();
  }
  for (PdfObject* o : {&encrypt, &length, &revision, &owner, &user, &permissions, &id}) o->free();
  return refused;
}

}  // namespace pdffilter
