#include "pdfread/XRefTable.h"

#include <new>
#include <unordered_set>
#include <utility>

#include "pdfread/PdfDict.h"
#include "pdfread/PdfLexer.h"
#include "pdfread/PdfParser.h"
#include "pdfread/TableLink.h"
#include "pdfread/XRefText.h"
#include "pdfread/streams/FileBlockCache.h"
#include "pdfread/streams/RootStream.h"

// The table's life and the windows and parsers its readers share; the
// entries, the sections, the rebuild, object loading, the object-stream
// cache and the security gate each have a file of their own.
namespace pdffilter {

using namespace xref_text;

XRefTable* XRefTable::create(RootStream* stream, const PdfString* ownerPassword, const PdfString* userPassword,
                             std::int32_t rightsFlag, std::int32_t requiredRevision) {
  TableLink* link = TableLink::create(nullptr);
  if (link == nullptr) return nullptr;
  auto* table = new (std::nothrow) XRefTable(link, stream, ownerPassword, userPassword, rightsFlag, requiredRevision);
  if (table == nullptr) link->release();
  return table;
}

void XRefTable::destroy(XRefTable* table) { delete table; }

XRefTable::XRefTable(TableLink* link, RootStream* stream, const PdfString* ownerPassword, const PdfString* userPassword,
                     std::int32_t rightsFlag, std::int32_t requiredRevision)
    : link_(link), stream_(stream), start_(stream->windowStart()) {
  link_->attach(this);
  noteOpened();
  // References of what is read do not resolve until the table is usable.
  link_->setResolving(false);
  ok_ = 1;
  stream_->seek(0);
  const std::int64_t fileSize = stream_->position();
  decodeLeft_ = fileSize * FileBlockCache::kReadFactor + FileBlockCache::kReadAllowance;
  entries_.setBudget(fileSize / kFileBytesPerEntry + kEntryAllowance);

  bool usable = false;
  const std::int64_t offset = readTrailer();
  if (offset != 0) {
    // A Size that no table can be had for fails the reading like a broken
    // section does.
    if (size_ >= 0 && size_ < kMaxObjects && entries_.reset(size_ + 1)) {
      try {
        // A Prev chain that comes back to a section already read ends there.
        std::unordered_set<std::int64_t> seen;
        std::int64_t next = offset;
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
    return;
  }
  ok_ = 1;
  link_->setResolving(true);
  if (securityRefuses(ownerPassword, userPassword, rightsFlag, requiredRevision)) {
    ok_ = 0;
    link_->setResolving(false);
  }
  // What was loaded for the check was read before the key was known.
  dropRecentObjects();
  dropObjectStreams();
}

XRefTable::~XRefTable() {
  noteClosed();
  trailer_ = PdfObject();
  dropRecentObjects();
  dropObjectStreams();
  // Objects kept beyond the table resolve to null.
  link_->cut();
  link_->release();
}

PdfObject XRefTable::windowAt(std::int64_t absoluteOffset, std::int64_t length) {
  if (absoluteOffset < 0 || absoluteOffset > kMaxOffset || length > kMaxOffset) return PdfObject::makeNull();
  return PdfObject::makeStream(stream_->makeWindow(absoluteOffset, length, PdfObject::makeNull()));
}

std::unique_ptr<PdfParser> XRefTable::parserAt(std::int64_t absoluteOffset, std::int64_t length) {
  PdfObject windowObject = windowAt(absoluteOffset, length);
  if (!windowObject.isStream()) return nullptr;
  auto* lexer = new (std::nothrow) PdfLexer(std::move(windowObject));
  if (lexer == nullptr) return nullptr;
  std::unique_ptr<PdfParser> parser(new (std::nothrow) PdfParser(lexer, link_));
  if (parser == nullptr) delete lexer;
  return parser;
}

bool XRefTable::takeRoot() {
  if (!trailer_.isDict()) return false;
  const PdfObject root = trailer_.dict()->findRaw("Root");
  if (!root.isRef()) return false;
  rootNum_ = root.refNum();
  rootGen_ = root.refGen();
  return true;
}

}  // namespace pdffilter
