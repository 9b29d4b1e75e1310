/*
 * Handles one line at a time once the pages are over: it first waits for the trailer to open, then
 * reads values such as boxes, orientation and page order into the document. The scan state decides
 * which half runs. A page comment met inside the trailer goes to the policy, which can send the
 * scanner back to reading pages.
 */
#include "dsc/DscSections.h"

#include "dsc/DscLineText.h"
#include "dsc/DscMediaComments.h"
#include "dsc/DscValueReaders.h"

namespace pdffilter {

namespace {

template <std::size_t N>
bool keywordIs(const char* text, std::uint32_t length, const char (&keyword)[N]) {
  return DscBeginsWith(text, length, keyword);
}

// A "%%Page:" after the trailer began.
DscLineResult misplacedPage(DscDocument* document) {
  document->lastCommentId = 700;
  DscReportUnknown(document);
  // With no page to extend, the policy is not asked.
  if (document->pageCount == 0) return kDscLineDone;
  std::int32_t answer = DscQuery(document, kDscQueryPageInTrailer, document->line, document->lineLength);
  if (answer == 2) return kDscStop;
  if (answer == 0) {
    document->scanState = ScanState::PrePage;
    // The last page grows over what was taken for the trailer: with this line at byte 9000, it now
    // ends at 9000. An answer other than 0 or 2 leaves the trailer state as it is.
    document->pages[document->pageCount - 1].end = DscLineStart(document);
  }
  return kDscLineDone;
}

}  // namespace

DscLineResult DscTrailerLine(DscDocument* document) {
  document->lastCommentId = kDscIdNone;
  const char* line = document->line;
  std::uint32_t length = document->lineLength;
  if (document->scanState == ScanState::PreTrailer) {
    // Without a "%%Trailer" line, "%%EOF" opens the trailer; lines before either are passed over
    // unreported.
    if (DscBeginsWith(line, length, "%%Trailer") || DscBeginsWith(line, length, "%%EOF")) {
      document->lastCommentId = DscBeginsWith(line, length, "%%EOF") ? 900 : 800;
      document->trailerBegin = DscLineStart(document);
      document->trailerEnd = DscLineEnd(document);
      document->scanState = ScanState::Trailer;
    }
    return kDscLineDone;
  }

  bool continuation = DscBeginsWith(line, length, "%%+");
  if (!continuation) DscKeepKeyword(document);
  const char* keyword = continuation ? document->lastKeyword : line;
  std::uint32_t keywordLength = continuation ? kDscLastKeywordSize : length;
  // A continued value starts right after "%%+", at byte 3; on a "%%BoundingBox:" line it starts at
  // 14, the keyword's length.
  auto at = [continuation](std::uint32_t offset) { return continuation ? 3u : offset; };
  DscLineResult result = kDscLineDone;
  if (keywordIs(keyword, keywordLength, "%%")) {
    if (DscBeginsWith(line, length, "%%EOF")) {
      document->lastCommentId = 900;
    } else if (DscBeginsWith(line, length, "%%Trailer")) {
      document->lastCommentId = 800;
      // A repeated "%%Trailer" moves the start, so the last one wins.
      document->trailerBegin = DscLineStart(document);
    } else if (keywordIs(keyword, keywordLength, "%%Pages:")) {
      document->lastCommentId = 203;
      result = DscReadPages(document);
    } else if (keywordIs(keyword, keywordLength, "%%BoundingBox:")) {
      document->lastCommentId = 209;
      result = DscReadBBox(document, &document->bbox, at(14));
      // A box of the trailer makes an earlier fractional one stale.
      DscReleaseBlock(document, document->fineBBox);
      // DscReadRealBBox releases its target first, so a pointer left here would be released twice.
      document->fineBBox = nullptr;
    } else if (keywordIs(keyword, keywordLength, "%%HiResBoundingBox:")) {
      // The fractions of the trailer's box, which comes first by convention.
      document->lastCommentId = 209;
      if (document->bbox != nullptr) result = DscReadRealBBox(document, &document->fineBBox, at(19));
    } else if (keywordIs(keyword, keywordLength, "%%Orientation:")) {
      document->lastCommentId = 210;
      result = DscReadOrientation(document, &document->orientation, at(14));
    } else if (keywordIs(keyword, keywordLength, "%%PageOrder:")) {
      document->lastCommentId = 211;
      result = DscReadPageOrder(document);
    } else if (keywordIs(keyword, keywordLength, "%%DocumentMedia:")) {
      document->lastCommentId = 212;
      result = DscReadDocumentMedia(document);
    } else if (DscBeginsWith(line, length, "%%Page:")) {
      DscLineResult outcome = misplacedPage(document);
      // Once the scanner is back among the pages, this line must not extend the trailer.
      if (outcome != kDscLineDone || document->scanState != ScanState::Trailer) return outcome;
    } else if (keywordIs(keyword, keywordLength, "%%DocumentNeededFonts:")) {
      document->lastCommentId = 219;
    } else if (keywordIs(keyword, keywordLength, "%%DocumentSuppliedFonts:")) {
      document->lastCommentId = 220;
    } else {
      document->lastCommentId = kDscIdUnknown;
      DscReportUnknown(document);
    }
  }
  // A policy stop from a reader also leaves as kDscNoMemory, with the trailer's end unmoved.
  if (result != kDscLineDone) return kDscNoMemory;
  document->trailerEnd = DscLineEnd(document);
  return kDscLineDone;
}

}  // namespace pdffilter
