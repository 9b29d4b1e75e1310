#pragma once

// The document catalog's page tree, walked once into the list of pages in
// document order.
#include <cstdint>

#include "pdfread/PdfObject.h"

namespace pdffilter {

class PageAttributes;
class PdfDict;
class PdfPage;

class PdfCatalog {
 public:
  // Page trees nested deeper than this make the catalog unusable.
  static constexpr std::int32_t kMaxTreeDepth = 128;
  // Count only sizes the first block of page slots; it is trusted this far.
  static constexpr std::int32_t kMaxInitialCapacity = 65536;

  explicit PdfCatalog(const PdfObject& catalog);
  PdfCatalog(const PdfCatalog&) = delete;
  PdfCatalog& operator=(const PdfCatalog&) = delete;
  ~PdfCatalog();

  bool ok() const { return ok_ != 0; }
  std::int32_t pageCount() const { return pageCount_; }
  // Page i, 1 to pageCount.
  const PdfPage& page(std::int32_t i) const { return *pages_[i - 1]; }
  std::int32_t capacity() const { return capacity_; }

 private:
  // The next page index, or -1 when the walk fails.
  std::int32_t walk(const PdfDict& node, const PageAttributes* inherited, std::int32_t index, std::int32_t depth);
  bool store(std::int32_t index, PdfPage* page);
  // Records an intermediate node reached through a reference; false when it
  // was reached before (a cycle, or a node shared by two parents).
  bool visit(const PdfObject& reference);

  PdfPage** pages_ = nullptr;
  std::int32_t capacity_ = 0;
  std::int32_t pageCount_ = 0;
  std::int32_t ok_ = 1;
  std::uint8_t* visited_ = nullptr;  // one bit per object number of a node walked
  std::uint32_t visitedBytes_ = 0;
};

}  // namespace pdffilter
