#include "pdfread/XRefTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include <vector>

#include "base/HostKernel.h"
#include "pdfread/PasswordCheck.h"
#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfLexer.h"
#include "pdfread/PdfParser.h"
#include "pdfread/PdfString.h"
#include "pdfread/streams/FileBlockCache.h"
#include "pdfread/streams/MemoryStream.h"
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

// The dictionary of a stream object as an object of its own (one more
// reference); null when there is none.
void streamDictionary(const PdfObject& stream, PdfObject* out) {
  out->initNull();
  if (!stream.isStream()) return;
  if (PdfDict* dict = stream.stream->dictionary()) {
    ++dict->refCount;
    out->kind = ObjectKind::Dictionary;
    out->dict = dict;
  }
}

std::int64_t integerOr(const PdfDict* dict, const char* key, std::int64_t fallback) {
  HeldObject value;
  dict->find(key, &value);
  return value.isInt() ? value.integer : fallback;
}

// Big-endian field of a cross-reference stream row.
std::uint64_t rowField(const std::uint8_t* bytes, std::int32_t width) {
  std::uint64_t value = 0;
  for (std::int32_t i = 0; i < width; ++i) value = value << 8 | bytes[i];
  return value;
}

// The reader's thread slot, taken on first use and given back when the
// module is unloaded.  Process-wide and written without a lock, as the host
// calls one entry at a time per thread and the first document is opened
// before threads share the module.
constexpr platform::ThreadSlot kNoSlot = platform::kNoThreadSlot;
platform::ThreadSlot xrefSlot = kNoSlot;
bool slotTaken = false;
XRefTable* processXRef = nullptr;

platform::ThreadSlot readerSlot() {
  if (!slotTaken) {
    slotTaken = true;
    xrefSlot = platform::allocThreadSlot();
  }
  return xrefSlot;
}

}  // namespace

XRefTable* currentXRef() {
  platform::ThreadSlot slot = readerSlot();
  return slot == kNoSlot ? processXRef : static_cast<XRefTable*>(platform::threadSlotValue(slot));
}

void setCurrentXRef(XRefTable* table) {
  platform::ThreadSlot slot = readerSlot();
  if (slot == kNoSlot) {
    processXRef = table;
    return;
  }
  platform::setThreadSlotValue(slot, table);
  // The thread's end is then reported, so that a table left open is freed.
  if (table != nullptr) platform::noteThreadUse();
}

void releaseThreadXRef() {
  if (!slotTaken || xrefSlot == kNoSlot) return;
  auto* table = static_cast<XRefTable*>(platform::threadSlotValue(xrefSlot));
  if (table == nullptr) return;
  if (table->document_ != nullptr) {
    // The document destroys its table and clears the slot.
    delete table->document_;
    return;
  }
  platform::setThreadSlotValue(xrefSlot, nullptr);
  XRefTable::destroy(table);
}

void releaseReaderSlot() {
  if (!slotTaken) return;
  platform::freeThreadSlot(xrefSlot);
  xrefSlot = kNoSlot;
  slotTaken = false;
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
  stream_->seek(0);
  const std::int64_t fileSize = stream_->position();
  decodeLeft_ = fileSize * FileBlockCache::kReadFactor + FileBlockCache::kReadAllowance;
  entryBudget_ = fileSize / kFileBytesPerEntry + kEntryAllowance;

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
  // What was loaded for the check was read before the key was known.
  dropRecentObjects();
  dropObjectStreams();
}

XRefTable::~XRefTable() {
  releaseEntries();
  trailer_.free();
  dropRecentObjects();
  dropObjectStreams();
}

void XRefTable::dropRecentObjects() {
  for (RecentObject& recent : recent_) {
    recent.object.free();
    recent.num = -1;
  }
}

void XRefTable::dropObjectStreams() {
  for (ObjectStream& cached : objectStreams_) {
    if (cached.bytes != nullptr) cached.bytes->release();
    std::free(cached.pairs);
    cached = ObjectStream{};
  }
}

bool XRefTable::allocateEntries(std::int32_t count) {
  releaseEntries();
  return growEntries(count);
}

// Only the numbers the table may hold grow here; entries are made as the
// file lists them.
bool XRefTable::growEntries(std::int32_t count) {
  if (count > kMaxObjects + 1) return false;
  if (count > entryCount_) entryCount_ = count;
  return true;
}

void XRefTable::releaseEntries() {
  std::free(entries_);
  entries_ = nullptr;
  denseCount_ = 0;
  sparse_.clear();
  entryCount_ = 0;
}

const XRefEntry* XRefTable::lookup(std::int32_t num) const {
  if (num < 0 || num >= entryCount_) return nullptr;
  if (num < denseCount_) return &entries_[num];
  if (sparse_.empty()) return nullptr;
  auto found = sparse_.find(num);
  return found != sparse_.end() ? &found->second : nullptr;
}

XRefEntry XRefTable::entry(std::int32_t num) const {
  const XRefEntry* known = lookup(num);
  return known != nullptr ? *known : XRefEntry{-1, 0, 0};
}

XRefEntry* XRefTable::slot(std::int32_t num) {
  if (num < 0 || num >= entryCount_) return nullptr;
  if (num < denseCount_) return &entries_[num];
  // Numbers that follow on from the block extend it; an outlying number
  // (a file that claims object 8,000,000 and lists three) is kept apart,
  // so that memory follows the entries the file lists.
  const std::int64_t reach = 2 * std::int64_t{denseCount_} + 1024;
  if (num < reach) {
    std::int64_t count = std::max<std::int64_t>({std::int64_t{num} + 1, std::int64_t{denseCount_} * 2, 1024});
    count = std::min<std::int64_t>(count, entryCount_);
    const std::int64_t growth = count - denseCount_;
    if (growth <= entryBudget_) {
      void* grown = std::realloc(entries_, static_cast<std::size_t>(count) * sizeof(XRefEntry));
      if (grown == nullptr) return nullptr;
      entries_ = static_cast<XRefEntry*>(grown);
      for (std::int64_t i = denseCount_; i < count; ++i) entries_[i] = XRefEntry{-1, 0, 0};
      const std::int32_t from = denseCount_;
      denseCount_ = static_cast<std::int32_t>(count);
      entryBudget_ -= growth;
      // Entries kept apart that the block now covers move into it.
      for (auto it = sparse_.begin(); it != sparse_.end();) {
        if (it->first >= from && it->first < denseCount_) {
          entries_[it->first] = it->second;
          it = sparse_.erase(it);
        } else {
          ++it;
        }
      }
      return &entries_[num];
    }
  }
  auto found = sparse_.find(num);
  if (found != sparse_.end()) return &found->second;
  if (entryBudget_ <= 0) return nullptr;
  --entryBudget_;
  try {
    return &sparse_.emplace(num, XRefEntry{-1, 0, 0}).first->second;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool XRefTable::windowAt(std::int64_t absoluteOffset, std::int64_t length, PdfObject* out) {
  if (absoluteOffset < 0 || absoluteOffset > kMaxOffset || length > kMaxOffset) return false;
  PdfObject noDictionary;
  noDictionary.initNull();
  RootStream* window =
      stream_->makeWindow(static_cast<std::int32_t>(absoluteOffset), static_cast<std::int32_t>(length), &noDictionary);
  if (window == nullptr) return false;
  out->initStream(window);
  return true;
}

PdfParser* XRefTable::parserAt(std::int64_t absoluteOffset, std::int64_t length) {
  PdfObject windowObject;
  if (!windowAt(absoluteOffset, length, &windowObject)) return nullptr;
  auto* lexer = new (std::nothrow) PdfLexer(&windowObject);
  if (lexer == nullptr) {
    windowObject.free();
    return nullptr;
  }
  auto* parser = new (std::nothrow) PdfParser(lexer);
  if (parser == nullptr) delete lexer;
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
  if (std::memcmp(keyword, "xref", 4) != 0) {
    // The newest section may be a cross-reference stream, whose dictionary
    // is the trailer.
    HeldObject xrefStream;
    if (!parseXRefStream(static_cast<std::int32_t>(offset), &xrefStream) || !takeStreamTrailer(xrefStream)) return 0;
    return static_cast<std::int32_t>(offset);
  }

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
  if (isDigit(c)) return readStreamSection(offset, previous);
  if (c != 'x' || stream_->readByte() != 'r' || stream_->readByte() != 'e' || stream_->readByte() != 'f') return false;
  // Entries this section marks free, which its hidden section may fill.
  std::vector<std::int32_t> freed;
  bool good = false;
  std::int32_t hidden = -1;
  for (;;) {
    skipWhite(stream_);
    if (stream_->peekByte() == 't') {
      PdfParser* parser = parserAt(stream_->position());
      if (parser == nullptr) break;
      PdfObject keyword;
      PdfObject dictionary;
      parser->nextObject(&keyword);
      good = keyword.isCmd("trailer");
      if (good) {
        parser->nextObject(&dictionary);
        good = dictionary.isDict();
      }
      if (good) {
        PdfObject value;
        dictionary.dict->findRaw("Prev", &value);
        if (value.isInt()) *previous = value.integer;
        value.free();
        dictionary.dict->findRaw("XRefStm", &value);
        if (value.isInt()) hidden = value.integer;
        value.free();
      }
      keyword.free();
      dictionary.free();
      delete parser;
      break;
    }
    std::int64_t first = 0;
    std::int64_t count = 0;
    if (!readDecimal(stream_, &first)) break;
    skipWhite(stream_);
    if (!readDecimal(stream_, &count)) break;
    skipWhite(stream_);
    if (!readSubsection(static_cast<std::int32_t>(std::min(first, kMaxOffset)), count, &freed)) break;
  }
  // A hidden section that cannot be read leaves the classic one as it is.
  if (good && hidden >= 0) readHiddenSection(hidden, freed);
  return good;
}

bool XRefTable::readSubsection(std::int32_t first, std::int64_t count, std::vector<std::int32_t>* freed) {
  std::int64_t num = first;
  for (std::int64_t i = 0; i < count; ++i, ++num) {
    std::uint8_t bytes[20];
    if (stream_->readBlock(bytes, 20) < 20) return false;
    // Entries numbered beyond the table the trailer's Size asked for are
    // passed over.
    if (num >= entryCount_) continue;
    const XRefEntry* known = lookup(static_cast<std::int32_t>(num));
    if (known != nullptr && known->offset >= 0) continue;  // a newer section's entry stands
    std::int64_t offset = fieldValue(bytes, 10);
    std::int64_t generation = fieldValue(bytes + 11, 5);
    if (offset < 0 || offset > kMaxOffset || generation < 0 || (bytes[17] != 'n' && bytes[17] != 'f')) return false;
    const XRefEntry read{static_cast<std::int32_t>(offset), static_cast<std::int32_t>(generation),
                         bytes[17] == 'n' ? 1 : 0};
    if (num == 1 && first == 1 && read.offset == 0 && read.generation == 65535 && read.inUse == 0) {
      // A first subsection numbered from 1 whose first entry is the head of
      // the free list was meant to start at 0.
      if (XRefEntry* head = slot(0)) *head = read;
      num = 0;
      continue;
    }
    // Entries the table has no room for are not listed.
    XRefEntry* entry = slot(static_cast<std::int32_t>(num));
    if (entry == nullptr) continue;
    *entry = read;
    if (read.inUse == 0 && num > 0) freed->push_back(static_cast<std::int32_t>(num));
  }
  return true;
}

bool XRefTable::readHiddenSection(std::int32_t offset, const std::vector<std::int32_t>& freed) {
  HeldObject xrefStream;
  if (!parseXRefStream(offset, &xrefStream)) return false;
  // The classic section's free entries give way to the hidden ones, and
  // stand where the hidden section says nothing.
  std::vector<XRefEntry> kept;
  kept.reserve(freed.size());
  for (std::int32_t num : freed) {
    kept.push_back(entry(num));
    if (XRefEntry* open = slot(num)) *open = XRefEntry{-1, 0, 0};
  }
  bool read = readXRefRows(xrefStream);
  for (std::size_t i = 0; i < freed.size(); ++i) {
    XRefEntry* stands = slot(freed[i]);
    if (stands != nullptr && stands->offset < 0) *stands = kept[i];
  }
  return read;
}

bool XRefTable::readStreamSection(std::int32_t offset, std::int32_t* previous) {
  HeldObject xrefStream;
  if (!parseXRefStream(offset, &xrefStream)) return false;
  if (PdfDict* dict = xrefStream.stream->dictionary()) {
    HeldObject prev;
    dict->findRaw("Prev", &prev);
    if (prev.isInt()) *previous = prev.integer;
  }
  return readXRefRows(xrefStream);
}

bool XRefTable::parseXRefStream(std::int32_t offset, PdfObject* out) {
  out->initNull();
  if (offset < 0) return false;
  parseObject(-1, -1, offset, out);
  if (out->isStream() && out->stream->dictionary() != nullptr && out->stream->dictionary()->hasType("XRef")) {
    return true;
  }
  out->free();
  out->initNull();
  return false;
}

bool XRefTable::takeStreamTrailer(const PdfObject& xrefStream) {
  trailer_.free();
  streamDictionary(xrefStream, &trailer_);
  if (!trailer_.isDict()) return false;
  HeldObject size;
  trailer_.dict->findRaw("Size", &size);
  if (!size.isInt()) return false;
  size_ = size.integer;
  return takeRoot();
}

bool XRefTable::readXRefRows(const PdfObject& xrefStream) {
  const PdfDict* dict = xrefStream.stream->dictionary();
  HeldObject widths;
  dict->find("W", &widths);
  if (!widths.isArray() || widths.array->length() < 3) return false;
  std::int32_t width[3];
  std::int32_t rowWidth = 0;
  for (std::int32_t i = 0; i < 3; ++i) {
    HeldObject w;
    widths.array->at(i, &w);
    if (!w.isInt() || w.integer < 0 || w.integer > kMaxFieldWidth) return false;
    width[i] = w.integer;
    rowWidth += w.integer;
  }
  if (rowWidth == 0 || rowWidth > kMaxRowWidth) return false;
  const std::int64_t size = integerOr(dict, "Size", -1);
  if (size < 0) return false;

  // Ranges of (first, count); [0 Size] when there is no Index.
  HeldObject index;
  dict->find("Index", &index);
  std::int32_t rangeCount = 1;
  if (index.isArray()) {
    if (index.array->length() % 2 != 0) return false;
    rangeCount = index.array->length() / 2;
  }
  auto range = [&](std::int32_t r, std::int64_t* first, std::int64_t* count) {
    if (!index.isArray()) {
      *first = 0;
      *count = size;
      return true;
    }
    HeldObject a, b;
    index.array->at(2 * r, &a);
    index.array->at(2 * r + 1, &b);
    if (!a.isInt() || !b.isInt() || a.integer < 0 || b.integer < 0) return false;
    *first = a.integer;
    *count = b.integer;
    return true;
  };

  // Rows past the end of the data are not there; rows beyond twice the
  // table (overlapping or endless ranges) are not read.
  const std::int64_t rowLimit = 2 * std::int64_t{entryCount_} + 1024;
  std::int64_t rows = 0;
  PdfStream* data = xrefStream.stream;
  data->restart();
  std::uint8_t row[kMaxRowWidth];
  for (std::int32_t r = 0; r < rangeCount; ++r) {
    std::int64_t first = 0, count = 0;
    if (!range(r, &first, &count)) return false;
    for (std::int64_t k = 0; k < count; ++k) {
      if (++rows > rowLimit) return true;
      if (data->readBlock(row, rowWidth) < rowWidth) return true;
      const std::int64_t num = first + k;
      if (num >= entryCount_) continue;
      const XRefEntry* known = lookup(static_cast<std::int32_t>(num));
      if (known != nullptr && known->offset >= 0) continue;  // a newer section's entry stands
      XRefEntry* slotted = slot(static_cast<std::int32_t>(num));
      if (slotted == nullptr) continue;  // no room: not listed
      XRefEntry& entry = *slotted;
      const std::uint64_t type = width[0] == 0 ? 1 : rowField(row, width[0]);
      const std::uint64_t second = rowField(row + width[0], width[1]);
      const std::uint64_t third = rowField(row + width[0] + width[1], width[2]);
      const auto limit = static_cast<std::uint64_t>(kMaxOffset);
      switch (type) {
        case 0:
          entry = XRefEntry{static_cast<std::int32_t>(std::min(second, limit)),
                            static_cast<std::int32_t>(std::min(third, limit)), 0};
          break;
        case 1:
          if (second > limit || third > limit) return false;
          entry = XRefEntry{static_cast<std::int32_t>(second), static_cast<std::int32_t>(third), 1};
          break;
        case 2:
          if (second >= static_cast<std::uint64_t>(kMaxObjects) || third > limit) return false;
          entry = XRefEntry{static_cast<std::int32_t>(third), 0, 1, static_cast<std::int32_t>(second)};
          break;
        default: entry = XRefEntry{0, 0, 0, XRefEntry::kNullObject}; break;
      }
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
  std::vector<std::int32_t> trailers;
  // Objects whose lines name a cross-reference or object stream type:
  // number and header position.
  struct Candidate {
    std::int32_t num;
    std::int32_t position;
  };
  std::vector<Candidate> candidates;
  Candidate header{-1, 0};
  bool marked = false;
  // The end of the line before, so that a name cut where a long line was
  // split is still seen.
  constexpr std::size_t kCarry = 7;
  char joined[2 * kCarry + 1] = {};
  char line[256];
  try {
    for (;;) {
      std::int32_t position = stream_->position();
      if (stream_->readLine(line, sizeof line) == nullptr) break;
      if (std::strncmp(line, "trailer", 7) == 0) {
        trailers.push_back(position);
      } else if (isDigit(static_cast<unsigned char>(line[0]))) {
        std::int32_t num = noteHeader(line, position);
        if (num >= 0) {
          header = Candidate{num, position};
          marked = false;
          joined[0] = 0;
        }
      }
      if (header.num >= 0 && !marked) {
        std::size_t carried = std::strlen(joined);
        std::size_t head = std::min(std::strlen(line), kCarry);
        std::memcpy(joined + carried, line, head);
        joined[carried + head] = 0;
        if (std::strstr(line, "/ObjStm") != nullptr || std::strstr(line, "/XRef") != nullptr ||
            std::strstr(joined, "/ObjStm") != nullptr || std::strstr(joined, "/XRef") != nullptr) {
          candidates.push_back(header);
          marked = true;
        }
        std::size_t length = std::strlen(line);
        std::size_t tail = std::min(length, kCarry);
        std::memcpy(joined, line + length - tail, tail);
        joined[tail] = 0;
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }

  // The candidates are read with the rebuilt table current, so that an
  // indirect Length resolves.
  std::vector<std::int32_t> streamTrailers;
  setCurrentXRef(this);
  for (const Candidate& candidate : candidates) {
    HeldObject object;
    parseObject(candidate.num, -1, candidate.position - start_, &object);
    const PdfDict* dict = object.isStream() ? object.stream->dictionary() : nullptr;
    if (dict == nullptr) continue;
    if (dict->hasType("XRef")) {
      streamTrailers.push_back(candidate.position);
    } else if (dict->hasType("ObjStm")) {
      object.free();
      noteObjectStream(candidate.num, candidate.position);
    }
  }
  setCurrentXRef(nullptr);
  dropRecentObjects();

  // Trailers in the order of the file, the last one parsed standing.
  bool found = false;
  std::size_t nextStream = 0;
  auto takeStreamTrailers = [&](std::int64_t before) {
    for (; nextStream < streamTrailers.size() && streamTrailers[nextStream] < before; ++nextStream) {
      HeldObject object;
      parseObject(-1, -1, streamTrailers[nextStream] - start_, &object);
      trailer_.free();
      streamDictionary(object, &trailer_);
      found = takeRoot() || found;
    }
  };
  for (std::size_t i = 0; i < trailers.size(); ++i) {
    takeStreamTrailers(trailers[i]);
    // Right after the keyword: "trailer<<" is a trailer too.
    std::int64_t from = std::int64_t{trailers[i]} + 7;
    std::int64_t length = -1;
    if (i + 1 < trailers.size()) length = std::max<std::int64_t>(0, trailers[i + 1] - from);
    trailer_.free();
    if (PdfParser* parser = parserAt(from, length)) {
      parser->nextObject(&trailer_);
      delete parser;
    }
    found = takeRoot() || found;
  }
  takeStreamTrailers(std::numeric_limits<std::int64_t>::max());
  return found;
}

bool XRefTable::takeRoot() {
  if (!trailer_.isDict()) return false;
  HeldObject root;
  trailer_.dict->findRaw("Root", &root);
  if (!root.isRef()) return false;
  rootNum_ = root.ref.num;
  rootGen_ = root.ref.gen;
  return true;
}

std::int32_t XRefTable::noteHeader(const char* line, std::int32_t position) {
  const char* p = line;
  std::int64_t num = 0;
  for (; isDigit(*p); ++p) num = accumulate(num, *p - '0');
  if (!isWhite(*p)) return -1;
  while (isWhite(*p)) ++p;
  if (!isDigit(*p)) return -1;
  std::int64_t generation = 0;
  for (; isDigit(*p); ++p) generation = accumulate(generation, *p - '0');
  if (!isWhite(*p)) return -1;
  while (isWhite(*p)) ++p;
  if (std::strncmp(p, "obj", 3) != 0) return -1;
  // Numbers no table can be had for, and generations beyond 32 bits, are
  // skipped.
  if (num >= kMaxObjects || generation > kMaxOffset) return -1;
  if (!reachEntry(static_cast<std::int32_t>(num))) return -1;
  XRefEntry* entry = slot(static_cast<std::int32_t>(num));
  if (entry != nullptr && !(entry->inUse && entry->generation > generation)) {
    *entry = XRefEntry{position - start_, static_cast<std::int32_t>(generation), 1};
  }
  return static_cast<std::int32_t>(num);
}

bool XRefTable::reachEntry(std::int32_t num) {
  if (num < size_) return true;
  auto grown = static_cast<std::int32_t>((std::int64_t{num} / 256 + 1) * 256);
  if (!growEntries(grown)) return false;
  size_ = grown;
  return true;
}

void XRefTable::noteObjectStream(std::int32_t num, std::int32_t position) {
  const std::int32_t offset = position - start_;
  // Only the version of the stream that the table now holds.
  const XRefEntry* own = lookup(num);
  if (own == nullptr || own->container != XRefEntry::kDirect || own->offset != offset) return;
  const ObjectStream* stored = openObjectStream(num);
  if (stored == nullptr) return;
  for (std::int32_t i = 0; i < stored->count; ++i) {
    const std::int32_t held = stored->pairs[2 * i];
    if (held == num || held >= kMaxObjects || !reachEntry(held)) continue;
    XRefEntry* entry = slot(held);
    if (entry == nullptr) continue;
    // An object written in the file after this stream is newer than the
    // stream's copy; one of an earlier stream is older.
    if (entry->inUse && entry->container == XRefEntry::kDirect && entry->offset > offset) continue;
    *entry = XRefEntry{i, 0, 1, num};
  }
}

void XRefTable::loadObject(std::int32_t num, std::int32_t gen, PdfObject* out) {
  out->initNull();
  const XRefEntry* known = lookup(num);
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

const XRefTable::ObjectStream* XRefTable::openObjectStream(std::int32_t num) {
  for (ObjectStream& cached : objectStreams_) {
    if (cached.num == num) {
      cached.lastUse = ++objectStreamClock_;
      return &cached;
    }
  }
  // An object stream is an object of the file itself, never one stored in
  // another object stream.
  const XRefEntry* own = lookup(num);
  if (own == nullptr || own->container != XRefEntry::kDirect || !own->inUse) return nullptr;
  HeldObject stream;
  loadObject(num, own->generation, &stream);
  if (!stream.isStream()) return nullptr;
  const PdfDict* dict = stream.stream->dictionary();
  if (dict == nullptr || !dict->hasType("ObjStm")) return nullptr;
  const std::int64_t count = integerOr(dict, "N", -1);
  const std::int64_t first = integerOr(dict, "First", -1);
  if (count < 0 || first < 0) return nullptr;

  // Decoded in blocks that double, within what the file may still decode.
  std::int64_t capacity = 4096;
  auto* data = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(capacity)));
  if (data == nullptr) return nullptr;
  std::int64_t size = 0;
  PdfStream* source = stream.stream;
  source->restart();
  for (;;) {
    if (size == capacity) {
      const std::int64_t grown = std::min<std::int64_t>(capacity * 2, kMaxOffset);
      void* block = nullptr;
      if (size < decodeLeft_ && grown > capacity) block = std::realloc(data, static_cast<std::size_t>(grown));
      if (block == nullptr) {
        std::free(data);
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
  auto* pairs =
      static_cast<std::int32_t*>(std::malloc(static_cast<std::size_t>(listed * 2 + 2) * sizeof(std::int32_t)));
  if (pairs == nullptr) {
    bytes->release();
    return nullptr;
  }
  std::int32_t pairCount = 0;
  {
    PdfObject none;
    none.initNull();
    PdfObject windowObject;
    windowObject.initStream(new (std::nothrow) MemoryStream(bytes, 0, static_cast<std::int32_t>(first), &none));
    PdfParser* parser = nullptr;
    if (windowObject.stream != nullptr) {
      if (auto* lexer = new (std::nothrow) PdfLexer(&windowObject)) {
        parser = new (std::nothrow) PdfParser(lexer);
        if (parser == nullptr) delete lexer;
      } else {
        windowObject.free();
      }
    }
    if (parser != nullptr) parser->refuseStreams();
    while (parser != nullptr && pairCount < listed) {
      HeldObject objectNumber, offset;
      parser->nextObject(&objectNumber);
      parser->nextObject(&offset);
      if (!objectNumber.isInt() || !offset.isInt() || objectNumber.integer < 0 || offset.integer < 0) break;
      pairs[2 * pairCount] = objectNumber.integer;
      pairs[2 * pairCount + 1] = offset.integer;
      ++pairCount;
    }
    delete parser;
  }

  ObjectStream* slot = &objectStreams_[0];
  for (ObjectStream& cached : objectStreams_) {
    if (cached.lastUse < slot->lastUse) slot = &cached;
  }
  if (slot->bytes != nullptr) slot->bytes->release();
  std::free(slot->pairs);
  slot->num = num;
  slot->bytes = bytes;
  slot->first = static_cast<std::int32_t>(first);
  slot->count = pairCount;
  slot->pairs = pairs;
  slot->lastUse = ++objectStreamClock_;
  return slot;
}

bool XRefTable::securityRefuses(const PdfString* ownerPassword, const PdfString* userPassword, std::int32_t rightsFlag,
                                std::int32_t requiredRevision) {
  if (!trailer_.isDict()) return false;
  HeldObject encrypt;
  trailer_.dict->find("Encrypt", &encrypt);
  if (!encrypt.isDict()) return false;
  encrypted_ = 1;
  const PdfDict& dict = *encrypt.dict;
  HeldObject filter, version, length, revision, owner, user, permissions, id, ownerKey, userKey, metadata;
  dict.find("Filter", &filter);
  dict.find("V", &version);
  dict.find("Length", &length);
  dict.find("R", &revision);
  dict.find("O", &owner);
  dict.find("U", &user);
  dict.find("P", &permissions);
  dict.find("OE", &ownerKey);
  dict.find("UE", &userKey);
  dict.find("EncryptMetadata", &metadata);
  trailer_.dict->find("ID", &id);
  keyLength_ = length.isInt() ? length.integer / 8 : 5;
  // Crypt filters of version 4 use 128-bit keys unless Length says so.
  if (!length.isInt() && version.isInt() && version.integer == 4) keyLength_ = 16;

  // Another security handler, or a revision after those known, cannot be
  // opened by any password.
  if (filter.is(ObjectKind::Name) && !filter.isName("Standard")) return true;
  // Without an integer revision there is no algorithm to check with.
  if (!revision.isInt() || revision.integer > 6 || !permissions.isInt()) return true;
  const std::int32_t r = revision.integer;
  const bool modern = r == 5 || r == 6;
  // Revisions 2 to 4 hold 32-byte strings and need the first ID; 5 and 6
  // hold 48-byte ones (hashes and salts) and the keys under each password.
  const std::int32_t stringSize = modern ? 48 : 32;
  auto holds = [](const PdfObject& o, std::int32_t size) {
    return o.isString() && (o.string->length() == size || (size == 48 && o.string->length() > 48));
  };
  if (!holds(owner, stringSize) || !holds(user, stringSize)) return true;
  if (modern && (!ownerKey.isString() || ownerKey.string->length() < 32 || !userKey.isString() ||
                 userKey.string->length() < 32)) {
    return true;
  }
  HeldObject id0;
  if (id.isArray() && id.array->length() >= 1) id.array->at(0, &id0);
  PdfString noId("");
  if (!modern && !id0.isString()) return true;
  PasswordCheck check{owner.string->bytes(),
                      user.string->bytes(),
                      permissions.integer,
                      id0.isString() ? id0.string : &noId,
                      r,
                      keyLength_,
                      modern ? ownerKey.string->bytes() : nullptr,
                      modern ? userKey.string->bytes() : nullptr,
                      !(metadata.is(ObjectKind::Boolean) && metadata.boolean == 0)};
  FileKey key;
  if (!check.accepts(ownerPassword, userPassword, rightsFlag, requiredRevision, &key)) return true;
  cipher_.setUp(dict, key);
  return false;
}

}  // namespace pdffilter
