#include "pdfread/PdfCatalog.h"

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
  const PdfObject pagesRef = catalog.dict()->findRaw("Pages");
  const PdfObject pages = catalog.dict()->find("Pages");
  const PdfObject count = pages.isDict() ? pages.dict()->find("Count") : PdfObject();
  if (!pages.isDict() || !count.isInt()) {
    ok_ = 0;
  } else {
    std::int32_t initial = count.integer() < 0 ? 0 : count.integer();
    if (initial > kMaxInitialCapacity) initial = kMaxInitialCapacity;
    if (keptPage_ != kEveryPage) initial = 0;
    if (initial > 0) {
      pages_ = new (std::nothrow) PdfPage*[static_cast<std::size_t>(initial)]();
      if (pages_ == nullptr) ok_ = 0;
    }
    if (ok_) {
      capacity_ = initial;
      if (!visit(pagesRef)) {
        ok_ = 0;
      } else {
        std::int32_t reached = walk(*pages.dict(), nullptr, 0, 0);
        if (reached < 0 || !keepCandidate()) {
          ok_ = 0;
        } else {
          pageCount_ = reached;
        }
      }
    }
  }
}

PdfCatalog::~PdfCatalog() {
  delete kept_;
  for (std::int32_t i = 0; i < capacity_; ++i) delete pages_[i];
  delete[] pages_;
  delete[] visited_;
}

bool PdfCatalog::visit(const PdfObject& reference) {
  if (!reference.isRef()) return true;  // a direct node cannot be reached twice
  if (reference.refNum() < 0) return false;
  auto byte = static_cast<std::uint32_t>(reference.refNum()) / 8;
  auto bit = static_cast<std::uint8_t>(1u << (reference.refNum() % 8));
  if (byte >= visitedBytes_) {
    std::uint32_t grown = (byte / 4096 + 1) * 4096;
    auto* block = new (std::nothrow) std::uint8_t[grown]();
    if (block == nullptr) return false;
    if (visited_ != nullptr) std::memcpy(block, visited_, visitedBytes_);
    delete[] visited_;
    visited_ = block;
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
    if (capacity_ > std::numeric_limits<std::int32_t>::max() / 4 - step) return false;
    std::int32_t grown = capacity_ + step;
    auto* block = new (std::nothrow) PdfPage*[static_cast<std::size_t>(grown)]();
    if (block == nullptr) return false;
    if (pages_ != nullptr) std::memcpy(block, pages_, static_cast<std::size_t>(capacity_) * sizeof(PdfPage*));
    delete[] pages_;
    pages_ = block;
    capacity_ = grown;
  }
  pages_[index] = page;
  return true;
}

bool PdfCatalog::takePage(std::int32_t index, const PdfObject& dict, const PageAttributes& node) {
  if (keptPage_ != kEveryPage) {
    if (!PdfPage::entriesAcceptable(*dict.dict())) return false;
    if (index < keptPage_) {
      candidateNumber_ = index + 1;
      candidateDict_ = dict;
      candidateNode_.assign(node);
    }
    return true;
  }
  auto* attributes = new (std::nothrow) PageAttributes(&node);
  if (attributes == nullptr) return false;
  attributes->apply(*dict.dict());
  auto* page = new (std::nothrow) PdfPage(index + 1, *dict.dict(), attributes);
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
  if (keptPage_ == kEveryPage || candidateNumber_ == 0) return true;
  auto* attributes = new (std::nothrow) PageAttributes(&candidateNode_);
  if (attributes == nullptr) return false;
  attributes->apply(*candidateDict_.dict());
  kept_ = new (std::nothrow) PdfPage(candidateNumber_, *candidateDict_.dict(), attributes);
  if (kept_ == nullptr) {
    delete attributes;
    return false;
  }
  candidateDict_ = PdfObject();
  return kept_->ok();
}

std::int32_t PdfCatalog::walk(const PdfDict& node, const PageAttributes* inherited, std::int32_t index,
                              std::int32_t depth) {
  if (depth >= kMaxTreeDepth) return -1;
  PageAttributes own(inherited);
  own.apply(node);
  const PdfObject kids = node.find("Kids");
  if (!kids.isArray()) return -1;
  const PdfArray& list = *kids.array();
  for (std::int32_t i = 0; i < list.length() && index >= 0; ++i) {
    const PdfObject kidRef = list.atRaw(i);
    const PdfObject kid = list.at(i);
    if (!kid.isDict()) {
      index = -1;
    } else if (kid.dict()->hasType("Page")) {
      if (index == std::numeric_limits<std::int32_t>::max() || !takePage(index, kid, own)) {
        index = -1;
      } else {
        ++index;
      }
    } else if (!visit(kidRef)) {
      index = -1;
    } else {
      index = walk(*kid.dict(), &own, index, depth + 1);
    }
  }
  return index;
}

}  // namespace pdffilter
