#pragma once

// The document catalog's page tree, walked once into the list of pages in
// document order.
#include <cstdint>

#include "pdfread/PageAttributes.h"
#include "pdfread/PdfObject.h"

namespace pdffilter {

class PdfDict;
class PdfPage;

class PdfCatalog {
 public:
  // Page trees nested deeper than this make the catalog unusable.
  static constexpr std::int32_t kMaxTreeDepth = 128;
  // Count only sizes the first block of page slots; it is trusted this far.
  static constexpr std::int32_t kMaxInitialCapacity = 65536;

  static constexpr std::int32_t kEveryPage = 0;

  // keptPage kEveryPage lists every page.  A page number keeps only that
  // page, or the last one when the tree has fewer: every page is still
  // checked, but no other page's attributes are resolved or kept.
  explicit PdfCatalog(const PdfObject& catalog, std::int32_t keptPage = kEveryPage);
  PdfCatalog(const PdfCatalog&) = delete;
  PdfCatalog& operator=(const PdfCatalog&) = delete;
  ~PdfCatalog();

  bool ok() const { return ok_ != 0; }
  std::int32_t pageCount() const { return pageCount_; }
  // Page i, 1 to pageCount; with one page kept, only that page.
  const PdfPage& page(std::int32_t i) const { return kept_ != nullptr ? *kept_ : *pages_[i - 1]; }
  std::int32_t capacity() const { return capacity_; }

 private:
  // The next page index, or -1 when the walk fails.
  std::int32_t walk(const PdfDict& node, const PageAttributes* inherited, std::int32_t index, std::int32_t depth);
  // Page index (from 0) with its dictionary under the node's attributes;
  // false when it is no usable page.
  bool takePage(std::int32_t index, const PdfObject& dict, const PageAttributes& node);
  bool store(std::int32_t index, PdfPage* page);
  // The kept page from its dictionary and its node's attributes.
  bool keepCandidate();
  // Records an intermediate node reached through a reference; false when it
  // was reached before (a cycle, or a node shared by two parents).
  bool visit(const PdfObject& reference);

  PdfPage** pages_ = nullptr;
  std::int32_t capacity_ = 0;
  std::int32_t pageCount_ = 0;
  std::int32_t ok_ = 1;
  std::int32_t keptPage_;
  // The last page up to keptPage_ met so far: its number, its dictionary
  // and its node's attributes, resolved once the walk is done.
  std::int32_t candidateNumber_ = 0;
  PdfObject candidateDict_;
  PageAttributes candidateNode_{nullptr};
  PdfPage* kept_ = nullptr;
  std::uint8_t* visited_ = nullptr;  // one bit per object number of a node walked
  std::uint32_t visitedBytes_ = 0;
};

}  // namespace pdffilter
