/*
 * Walks the page tree depth first and numbers the pages in document order, either building a
 * PdfPage for each or remembering one candidate for the page wanted. The constructor runs walk and
 * then keepCandidate. The page index goes down through walk as an argument and comes back as its
 * result, with -1 for failure, while each level hands its merged attributes to its kids. A failure
 * clears ok_ and leaves pageCount_ at 0.
 */
#include "pdfread/PdfCatalog.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "pdfread/PageAttributes.h"
#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfPage.h"

namespace pdffilter {

PdfCatalog::PdfCatalog(const PdfObject& catalog, std::int32_t keptPage) : keptPage_(keptPage) {
  if (!catalog.isDict()) {
    ok_ = 0;
    return;
  }
  PdfObject pagesRef;
  PdfObject pages;
  PdfObject count;
  // Both forms are needed: the raw one may be a reference, whose object number visit records, and
  // the resolved one is the dictionary to walk.
  catalog.dict->findRaw("Pages", &pagesRef);
  catalog.dict->find("Pages", &pages);
  if (pages.isDict()) pages.dict->find("Count", &count);
  if (!pages.isDict() || !count.isInt()) {
    ok_ = 0;
  } else {
    // A negative Count becomes 0 and one of 1000000 is cut to 65536; store adds slots if more
    // pages turn up. With a single page kept no slots are used.
    std::int32_t initial = count.integer < 0 ? 0 : count.integer;
    if (initial > kMaxInitialCapacity) initial = kMaxInitialCapacity;
    if (keptPage_ != kEveryPage) initial = 0;
    if (initial > 0) {
      pages_ = static_cast<PdfPage**>(std::calloc(static_cast<std::size_t>(initial), sizeof(PdfPage*)));
      if (pages_ == nullptr) ok_ = 0;
    }
    if (ok_) {
      capacity_ = initial;
      // The root is marked as well, so a kid that refers back to it ends the walk.
      if (!visit(pagesRef)) {
        ok_ = 0;
      } else {
        std::int32_t reached = walk(*pages.dict, nullptr, 0, 0);
        if (reached < 0 || !keepCandidate()) {
          ok_ = 0;
        } else {
          pageCount_ = reached;
        }
      }
    }
  }
  pagesRef.free();
  pages.free();
  count.free();
}

PdfCatalog::~PdfCatalog() {
  delete kept_;
  candidateDict_.free();
  // Goes over the whole capacity: slots not filled are null, which delete ignores, and pages
  // stored before a walk failed are freed too.
  for (std::int32_t i = 0; i < capacity_; ++i) delete pages_[i];
  std::free(pages_);
  std::free(visited_);
}

bool PdfCatalog::visit(const PdfObject& reference) {
  if (!reference.isRef()) return true;  // a direct node cannot be reached twice
  if (reference.ref.num < 0) return false;
  auto byte = static_cast<std::uint32_t>(reference.ref.num) / 8;
  auto bit = static_cast<std::uint8_t>(1u << (reference.ref.num % 8));
  if (byte >= visitedBytes_) {
    // Rounds up to whole steps of 4096 bytes. Object 40000 has its bit in byte 5000, so the map
    // grows to 8192 bytes.
    std::uint32_t grown = (byte / 4096 + 1) * 4096;
    void* block = std::realloc(visited_, grown);
    if (block == nullptr) return false;
    visited_ = static_cast<std::uint8_t*>(block);
    // realloc leaves the added part undefined, and a stray bit there would pass for a node already
    // walked.
    std::memset(visited_ + visitedBytes_, 0, grown - visitedBytes_);
    visitedBytes_ = grown;
  }
  if (visited_[byte] & bit) return false;
  visited_[byte] |= bit;
  return true;
}

bool PdfCatalog::store(std::int32_t index, PdfPage* page) {
  if (index >= capacity_) {
    // Count was short: the block grows by 32 slots, or by half for long
    // documents so that filling it stays linear.
    std::int32_t step = capacity_ / 2 > 32 ? capacity_ / 2 : 32;
    // Keeps the slot count within a quarter of the int32 range, so that the size in bytes still
    // fits 32 bits with 4-byte pointers.
    if (capacity_ > std::numeric_limits<std::int32_t>::max() / 4 - step) return false;
    std::int32_t grown = capacity_ + step;
    void* block = std::realloc(pages_, static_cast<std::size_t>(grown) * sizeof(PdfPage*));
    if (block == nullptr) return false;
    pages_ = static_cast<PdfPage**>(block);
    std::memset(pages_ + capacity_, 0, static_cast<std::size_t>(grown - capacity_) * sizeof(PdfPage*));
    capacity_ = grown;
  }
  pages_[index] = page;
  return true;
}

bool PdfCatalog::takePage(std::int32_t index, const PdfObject& dict, const PageAttributes& node) {
  if (keptPage_ != kEveryPage) {
    if (!PdfPage::entriesAcceptable(*dict.dict)) return false;
    // Each page up to the wanted one replaces the candidate before it. With keptPage_ 3, indexes 0
    // to 2 do so and later pages are just checked; a tree of two pages leaves page 2.
    if (index < keptPage_) {
      candidateNumber_ = index + 1;
      candidateDict_.free();
      dict.copy(&candidateDict_);
      candidateNode_.assign(node);
    }
    return true;
  }
  auto* attributes = new (std::nothrow) PageAttributes(&node);
  if (attributes == nullptr) return false;
  attributes->apply(*dict.dict);
  auto* page = new (std::nothrow) PdfPage(index + 1, *dict.dict, attributes);
  // The attributes are deleted by hand only when no page was made; after that the page is what
  // gets deleted.
  if (page == nullptr) {
    delete attributes;
    return false;
  }
  if (!page->ok() || !store(index, page)) {
    delete page;
    return false;
  }
  return true;
}

bool PdfCatalog::keepCandidate() {
  // A candidate number of 0 means the walk met no page, which is not a failure here.
  if (keptPage_ == kEveryPage || candidateNumber_ == 0) return true;
  auto* attributes = new (std::nothrow) PageAttributes(&candidateNode_);
  if (attributes == nullptr) return false;
  attributes->apply(*candidateDict_.dict);
  kept_ = new (std::nothrow) PdfPage(candidateNumber_, *candidateDict_.dict, attributes);
  if (kept_ == nullptr) {
    delete attributes;
    return false;
  }
  candidateDict_.free();
  return kept_->ok();
}

std::int32_t PdfCatalog::walk(const PdfDict& node, const PageAttributes* inherited, std::int32_t index,
                              std::int32_t depth) {
  if (depth >= kMaxTreeDepth) return -1;
  // Lives in this call's frame; the kids get a pointer to it that holds while their walk runs.
  PageAttributes own(inherited);
  own.apply(node);
  PdfObject kids;
  node.find("Kids", &kids);
  if (!kids.isArray()) {
    kids.free();
    return -1;
  }
  for (std::int32_t i = 0; i < kids.array->length() && index >= 0; ++i) {
    PdfObject kidRef;
    PdfObject kid;
    kids.array->atRaw(i, &kidRef);
    kids.array->at(i, &kid);
    if (!kid.isDict()) {
      index = -1;
    } else if (kid.dict->hasType("Page")) {
      // At the largest int32 value ++index would overflow.
      if (index == std::numeric_limits<std::int32_t>::max() || !takePage(index, kid, own)) {
        index = -1;
      } else {
        ++index;
      }
    } else if (!visit(kidRef)) {
      // Pages are not marked, so a page listed twice counts as two pages, while an intermediate
      // node met twice fails.
      index = -1;
    } else {
      index = walk(*kid.dict, &own, index, depth + 1);
    }
    kidRef.free();
    kid.free();
  }
  kids.free();
  return index;
}

}  // namespace pdffilter
