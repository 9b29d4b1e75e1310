// Repairs of a table that was read intact but points at the wrong bytes:
// an object whose offset holds another header or none, a free entry that
// only a skipped hidden section could have filled.  Either rebuilds the
// table once per document, after which the load is tried again; what was
// repaired or passed over is kept among the table's warnings.

#include <algorithm>
#include <new>
#include <utility>

#include "pdfread/PdfLexer.h"
#include "pdfread/PdfParser.h"
#include "pdfread/TableLink.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/RootStream.h"

namespace pdffilter {

bool XRefTable::rebuildLate(ReaderWarningKind why, std::int32_t num, std::int32_t gen, std::int64_t detail) {
  if (rebuilt_ != 0) return false;
  rebuilt_ = 1;
  warnings_.add(why, num, gen, detail);
  // Objects kept from the table as read may now be others.
  dropRecentObjects();
  // An object stream refused stays refused where the rebuilt table has it
  // at the same offset.
  std::vector<std::int64_t> refused;
  refused.swap(refusedObjectStreams_);
  dropObjectStreams();
  refused.swap(refusedObjectStreams_);
  unlistedFree_.clear();
  // The trailer found through startxref is the newest; the rebuild says
  // again only where the objects are.
  PdfObject trailer = std::move(trailer_);
  trailer_ = PdfObject::makeNull();
  const std::int32_t rootNum = rootNum_;
  const std::int32_t rootGen = rootGen_;
  // The rebuild lets references resolve while it reads its candidates and
  // not after; what it found is resolved as before.
  const bool resolving = link_->resolving();
  try {
    rebuild();
  } catch (const std::bad_alloc&) {
    // The entries found so far stand.
  }
  link_->setResolving(resolving);
  trailer_ = std::move(trailer);
  rootNum_ = rootNum;
  rootGen_ = rootGen;
  dropRecentObjects();
  return true;
}

bool XRefTable::repairsMisplaced(std::int32_t num, std::int32_t gen, std::int64_t offset) {
  if (rebuilt_ != 0 || headerNames(num, offset)) return false;
  return rebuildLate(ReaderWarningKind::ObjectNotAtOffset, num, gen, offset);
}

bool XRefTable::headerNames(std::int32_t num, std::int64_t offset) {
  PdfObject windowObject = windowAt(start_ + offset, -1);
  if (!windowObject.isStream()) return false;
  PdfLexer lexer(std::move(windowObject));
  PdfParser parser(lexer, link_);
  const PdfObject number = parser.nextObject();
  if (!number.isInt() || number.integer() != num) return false;
  const PdfObject generation = parser.nextObject();
  if (!generation.isInt()) return false;
  return parser.nextObject().isCmd("obj");
}

void XRefTable::skipHiddenSection(std::int64_t offset, const std::vector<std::int32_t>& freed) {
  warnings_.add(ReaderWarningKind::HiddenSectionSkipped, -1, 0, offset);
  if (rebuilt_ != 0) return;
  try {
    unlistedFree_.insert(unlistedFree_.end(), freed.begin(), freed.end());
    std::sort(unlistedFree_.begin(), unlistedFree_.end());
    unlistedFree_.erase(std::unique(unlistedFree_.begin(), unlistedFree_.end()), unlistedFree_.end());
  } catch (const std::bad_alloc&) {
    unlistedFree_.clear();
  }
}

bool XRefTable::repairsUnlisted(std::int32_t num) {
  if (rebuilt_ != 0 || !std::binary_search(unlistedFree_.begin(), unlistedFree_.end(), num)) return false;
  return rebuildLate(ReaderWarningKind::ObjectOnlyInSkippedSection, num, 0, 0);
}

bool XRefTable::noteRowsCut(std::int64_t rowsRead) {
  warnings_.add(ReaderWarningKind::RowsCut, -1, 0, rowsRead);
  return true;
}

namespace {

// Numbers are below 2^23 and offsets below 2^40.
std::int64_t refusalKey(std::int32_t num, const XRefEntry& entry) {
  constexpr std::uint64_t kOffsetBits = (std::uint64_t{1} << 40) - 1;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(num) << 40 |
                                   (static_cast<std::uint64_t>(entry.offset) & kOffsetBits));
}

}  // namespace

bool XRefTable::refusedObjectStream(std::int32_t num) const {
  if (refusedObjectStreams_.empty()) return false;
  const std::int64_t key = refusalKey(num, entries_.get(num));
  return std::binary_search(refusedObjectStreams_.begin(), refusedObjectStreams_.end(), key);
}

void XRefTable::refuseObjectStream(std::int32_t num) {
  const XRefEntry entry = entries_.get(num);
  warnings_.add(ReaderWarningKind::ObjectStreamRefused, num, entry.generation, decodeLeft_);
  if (refusedObjectStreams_.size() >= kMaxRefusedObjectStreams) return;
  const std::int64_t key = refusalKey(num, entry);
  try {
    refusedObjectStreams_.insert(std::upper_bound(refusedObjectStreams_.begin(), refusedObjectStreams_.end(), key),
                                 key);
  } catch (const std::bad_alloc&) {
    // Not remembered: the stream is refused again when asked for.
  }
}

}  // namespace pdffilter
