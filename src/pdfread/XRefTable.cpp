#include "pdfread/XRefTable.h"

#include <new>
#include <unordered_set>

#include "pdfread/PdfDict.h"
#include "pdfread/PdfLexer.h"
#include "pdfread/PdfParser.h"
#include "pdfread/XRefText.h"
#include "pdfread/streams/FileBlockCache.h"
#include "pdfread/streams/RootStream.h"
#include "platform/Platform.h"

// The table's life and the windows and parsers its readers share; the
// entries, the sections, the rebuild, object loading, the object-stream
// cache and the security gate each have a file of their own.
namespace pdffilter {

using namespace xref_text;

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
  entries_.setBudget(fileSize / kFileBytesPerEntry + kEntryAllowance);

  bool usable = false;
  std::int32_t offset = readTrailer();
  if (offset != 0) {
    // A Size that no table can be had for fails the reading like a broken
    // section does.
    if (size_ >= 0 && size_ < kMaxObjects && entries_.reset(size_ + 1)) {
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
    entries_.clear();
    size_ = 0;
    usable = rebuild();
    rebuilt_ = 1;
    if (usable)
      warnings_.add(offset == 0 ? ReaderWarningKind::RebuiltNoTrailer : ReaderWarningKind::RebuiltBrokenSection);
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
  trailer_.free();
  dropRecentObjects();
  dropObjectStreams();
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

bool XRefTable::takeRoot() {
  if (!trailer_.isDict()) return false;
  HeldObject root;
  trailer_.dict->findRaw("Root", &root);
  if (!root.isRef()) return false;
  rootNum_ = root.ref.num;
  rootGen_ = root.ref.gen;
  return true;
}

}  // namespace pdffilter
