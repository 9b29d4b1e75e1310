/*
 * Splits the part of the document after the setup into pages, one line per call of DscPageLine.
 * Before the first "%%Page:" it moves the end of the latest section seen; after that a line starts
 * a page, ends one, or sets a page value and moves the page's end forward. DscNewPage appends to
 * the pages array, which must have a free slot on entry and gets its next one afterwards. A
 * trailer comment changes the state and asks for the same line to be dispatched again.
 */
#include "dsc/DscSections.h"

#include <cstring>
#include <optional>

#include "dsc/DscLineText.h"
#include "dsc/DscSectionBlocks.h"
#include "dsc/DscValueReaders.h"
#include "dsc/DscValueScanners.h"

namespace pdffilter {

namespace {

constexpr std::uint32_t kLabelCapacity = 256;

// The pointer goes into the pages array and is stale once growPages has replaced it.
DscPage* currentPage(DscDocument* document) {
  return document->pageCount > 0 ? &document->pages[document->pageCount - 1] : nullptr;
}

// Keeps room for the next page.  The array grows by 128 entries, or by half
// its size once that is more, so that very long documents stay linear.
bool growPages(DscDocument* document) {
  if (document->pageCount < document->pageCapacity) return true;
  // With 128 as the smallest step, a capacity of 128 becomes 256, then 384, then 576.
  std::uint32_t step = document->pageCapacity / 2;
  if (step < kDscInitialPages) step = kDscInitialPages;
  // Computed in 64 bits so that neither the sum nor the product wraps before the limit is tested.
  std::uint64_t capacity = static_cast<std::uint64_t>(document->pageCapacity) + step;
  std::uint64_t bytes = capacity * sizeof(DscPage);
  if (bytes > 0x7FFFFFFFu) return false;
  auto* grown = static_cast<DscPage*>(DscAllocate(document, static_cast<std::size_t>(bytes)));
  if (grown == nullptr) return false;
  std::memset(static_cast<void*>(grown), 0, static_cast<std::size_t>(bytes));
  if (document->pageCount > 0) {
    std::memcpy(static_cast<void*>(grown), document->pages, document->pageCount * sizeof(DscPage));
  }
  DscReleaseBlock(document, document->pages);
  document->pages = grown;
  document->pageCapacity = static_cast<std::uint32_t>(capacity);
  return true;
}

// The page-section comments that only carry an identifier.
std::int32_t plainId(const char* line, std::uint32_t length) {
  struct Entry {
    const char* keyword;
    std::int32_t id;
  };
  static const Entry kEntries[] = {{"%%PageTrailer", 701}, {"%%BeginPageSetup", 702}, {"%%EndPageSetup", 703},
                                   {"%%PaperColor:", 604}, {"%%PaperForm:", 605},     {"%%PaperWeight:", 606},
                                   {"%%IncludeFont:", 707}};
  // Keywords match as prefixes, and 0 stands for no match, so no entry may use 0 as its id.
  for (const Entry& entry : kEntries) {
    std::size_t size = std::strlen(entry.keyword);
    if (length >= size && std::memcmp(line, entry.keyword, size) == 0) return entry.id;
  }
  return 0;
}

void endMostRecentSection(DscDocument* document) {
  // Ordered from the latest section to the earliest. A non-zero end marks a section that was seen,
  // and the first one found is stretched up to the start of the current line.
  std::uint32_t* ends[] = {&document->setupEnd, &document->prologEnd, &document->defaultsEnd, &document->previewEnd,
                           &document->commentsEnd};
  for (std::uint32_t* end : ends) {
    if (*end != 0) {
      *end = DscLineStart(document);
      return;
    }
  }
  document->commentsBegin = DscLineStart(document);
}

// Handles a "%%Page:" line in the Page state.
DscLineResult pageComment(DscDocument* document) {
  document->lastCommentId = 700;
  // The previous page ends where this line starts, and its blocks are checked before the next page
  // is added.
  if (DscPage* page = currentPage(document)) {
    page->end = DscLineStart(document);
    if (DscCheckBlocks(document)) return kDscStop;
  }
  return DscNewPage(document) == kDscLineDone ? kDscLineDone : kDscNoMemory;
}

// A comment of the Page state; nothing when the line belongs to the page.
std::optional<DscLineResult> pageSectionComment(DscDocument* document, DscPage* page) {
  const char* line = document->line;
  std::uint32_t length = document->lineLength;
  if (DscBeginsWith(line, length, "%%Page:")) return pageComment(document);
  if (DscBeginsWith(line, length, "%%BeginPreview") || DscBeginsWith(line, length, "%%BeginDefaults") ||
      DscBeginsWith(line, length, "%%BeginProlog") || DscBeginsWith(line, length, "%%BeginSetup")) {
    // These openers count as page content here: the empty result lets DscPageLine include the line
    // in the page.
    return std::nullopt;
  }
  if (DscBeginsWith(line, length, "%%Trailer")) {
    if (page != nullptr) page->end = DscLineStart(document);
    document->scanState = ScanState::PreTrailer;
    return DscCheckBlocks(document) ? kDscStop : kDscDispatchAgain;
  }
  if (DscBeginsWith(line, length, "%%EOF")) {
    // The result returned below, unlike an empty one, keeps DscPageLine from moving the page's end
    // past this line.
    if (page != nullptr) page->end = DscLineStart(document);
    return DscCheckBlocks(document) ? kDscStop : kDscLineDone;
  }
  if (std::int32_t id = plainId(line, length)) {
    document->lastCommentId = id;
    return std::nullopt;
  }
  DscLineResult result = kDscLineDone;
  if (DscBeginsWith(line, length, "%%PageMedia:")) {
    document->lastCommentId = 704;
    if (page != nullptr) DscReadPageMedia(document, &page->media);
  } else if (DscBeginsWith(line, length, "%%PaperSize:")) {
    document->lastCommentId = 607;
    if (page != nullptr) DscReadPaperSize(document, &page->media);
  } else if (DscBeginsWith(line, length, "%%PageOrientation:")) {
    document->lastCommentId = 705;
    // 18 is the length of "%%PageOrientation:" and also of "%%PageBoundingBox:", so the value
    // starts there.
    if (page != nullptr) result = DscReadOrientation(document, &page->orientation, 18);
  } else if (DscBeginsWith(line, length, "%%PageBoundingBox:")) {
    document->lastCommentId = 706;
    if (page != nullptr) result = DscReadBBox(document, &page->bbox, 18);
  } else if (DscBeginsWith(line, length, "%%ViewingOrientation:")) {
    document->lastCommentId = 708;
    if (page != nullptr && DscReadMatrix(document, &page->viewingOrientation) != kDscLineDone) return kDscNoMemory;
  } else if (!DscTrackBlock(document, DscBlockKinds::All)) {
    document->lastCommentId = kDscIdUnknown;
    DscReportUnknown(document);
  }
  // A policy stop ends the parse; running out of memory is a failure.
  if (result == kDscStop) return kDscStop;
  if (result != kDscLineDone) return kDscNoMemory;
  return std::nullopt;
}

}  // namespace

DscLineResult DscNewPage(DscDocument* document) {
  const std::uint32_t keyword = DscKeywordLength("%%Page:");
  std::uint32_t length = document->lineLength > keyword ? document->lineLength - keyword : 0;
  const char* text = document->line + (length > 0 ? keyword : document->lineLength);
  char label[kLabelCapacity];
  std::uint32_t consumed = 0;
  DscReadToken(label, kLabelCapacity, text, length, &consumed);
  std::int32_t ordinal = DscToInt(text + consumed, length - consumed);
  DscPage* last = currentPage(document);
  // The policy is asked when the ordinal is 0, the label is empty, or the ordinal does not follow
  // that of the last kept page: after 3, 4 passes and 5 is queried. The 64-bit sum cannot overflow
  // when the last ordinal is the largest 32-bit value.
  bool suspicious =
      ordinal == 0 || label[0] == 0 ||
      (last != nullptr && static_cast<std::int64_t>(ordinal) != static_cast<std::int64_t>(last->ordinal) + 1);
  if (suspicious) {
    std::int32_t answer = DscQuery(document, kDscQueryPageOrdinal, document->line, document->lineLength);
    // Answer 0 drops the page, 2 stops, and other answers keep it as read. A dropped page adds no
    // entry, so the lines after it extend the page before it.
    if (answer == 0) return kDscLineDone;
    if (answer == 2) return kDscStop;
  }
  const char* stored = DscStore(document, label, static_cast<std::uint32_t>(std::strlen(label)));
  if (stored == nullptr) return kDscNoMemory;
  DscPage& page = document->pages[document->pageCount++];
  // The page starts out empty; the lines that follow move its end.
  page = DscPage{ordinal, stored, DscLineStart(document), DscLineStart(document), 0, nullptr, nullptr, nullptr};
  // Room for the next page is made after the append. The reference page may dangle from here on.
  return growPages(document) ? kDscLineDone : kDscNoMemory;
}

DscLineResult DscPageLine(DscDocument* document) {
  document->lastCommentId = kDscIdNone;
  const char* line = document->line;
  std::uint32_t length = document->lineLength;
  if (document->scanState == ScanState::PrePage) {
    if (!DscBeginsWith(line, length, "%%Page:")) {
      endMostRecentSection(document);
      if (DscBeginsWith(line, length, "%%Trailer") || DscBeginsWith(line, length, "%%EOF")) {
        document->scanState = ScanState::PreTrailer;
        return kDscDispatchAgain;
      }
      return kDscLineDone;
    }
    // No return here: the "%%Page:" line that changes the state is itself handled below as a page
    // comment.
    document->scanState = ScanState::Page;
  }
  // Null while no page has been kept, as when the first "%%Page:" line was dropped after the
  // query.
  DscPage* page = currentPage(document);
  if (DscBeginsWith(line, length, "%%")) {
    if (std::optional<DscLineResult> result = pageSectionComment(document, page)) return *result;
  }
  if (page != nullptr) page->end = DscLineEnd(document);
  return kDscLineDone;
}

}  // namespace pdffilter
