/*
 * Settles a document once its input has ended: the scanner is closed, section ranges are joined
 * up, and then page count, EPS flag, default medium and page labels are put in order. The sequence
 * matters, since the EPS check reads the settled page count. A policy answer of 2 ends the work at
 * once and keeps the changes made so far.
 */
#include "dsc/DscFinish.h"

#include <cstdio>
#include <cstring>

#include "dsc/DscScan.h"

namespace pdffilter {

namespace {

// The cursor points at the end field of the last non-empty section, which the next begin
// overwrites. With comments ending at 500, a prolog of 520 to 900 and a page at 910, commentsEnd
// becomes 520 and prologEnd 910. A begin of 0 means the section is absent.
void tileSections(DscDocument* document) {
  std::uint32_t* cursor = &document->commentsEnd;
  auto section = [&cursor](std::uint32_t begin, std::uint32_t* end) {
    if (begin != 0) *cursor = begin;
    if (*end > begin) cursor = end;
  };
  section(document->previewBegin, &document->previewEnd);
  section(document->defaultsBegin, &document->defaultsEnd);
  section(document->prologBegin, &document->prologEnd);
  section(document->setupBegin, &document->setupEnd);
  for (std::uint32_t i = 0; i < document->pageCount; ++i) section(document->pages[i].begin, &document->pages[i].end);
  if (document->trailerBegin != 0) *cursor = document->trailerBegin;
}

std::int32_t query(DscDocument* document, std::int32_t code, const char* text) {
  return DscQuery(document, code, text, static_cast<std::uint32_t>(std::strlen(text)));
}

}  // namespace

std::int32_t DscFinish(DscDocument* document) {
  if (document == nullptr) return -1;
  if (document->lastCommentId == kDscIdStopped) return 0;
  std::int32_t closing = DscScan(document, nullptr, 0);
  // The closing call still reads the complete lines left in the buffer.
  if (closing < 0) return -1;
  if (closing == kDscIdStopped) return 0;

  // Read only after the closing scan, which can still take in lines.
  DscPage* pages = document->pages;
  std::uint32_t count = document->pageCount;
  if (count > 0 && document->setupEnd != pages[0].begin && document->setupEnd != document->setupBegin) {
    document->setupEnd = pages[0].begin;
    DscMessage(document, "Warning: code included between setup and first page\n");
  }
  if (count > 0 && document->trailerBegin != 0 && pages[count - 1].end != document->trailerBegin) {
    DscMessage(document, "Ignoring earlier misplaced trailer\n");
    DscMessage(document, "and extending pLast page to start of trailer\n");
    pages[count - 1].end = document->trailerBegin;
  }
  tileSections(document);

  if (document->pagesDeclared == 0 && count == 1) document->pagesDeclared = 1;
  // Answer 0 adopts the number of pages found; 1, also the answer without a policy, keeps the
  // declared one.
  if (document->pagesDeclared != count) {
    std::int32_t answer = query(document, kDscQueryPagesWrong, "Pages found differ from %%Pages:\n");
    if (answer == 2) return 1;
    if (answer == 0) document->pagesDeclared = count;
  }

  if (document->isEps) {
    if (document->bbox == nullptr) {
      std::int32_t answer = query(document, kDscQueryEpsNoBBox, "EPS file without %%BoundingBox:\n");
      if (answer == 2) return 1;
      // The file stops counting as EPS, and the return leaves out the default medium and the
      // labels.
      if (answer != 0) {
        document->isEps = false;
        return 1;
      }
    }
    if (document->isEps && (count > 1 || document->pagesDeclared > 1)) {
      std::int32_t answer = query(document, kDscQueryEpsPages, "EPS file with more than one page\n");
      if (answer == 2) return 1;
      if (answer != 0) document->isEps = false;
    }
  }

  if (document->mediaCount == 1 && document->defaultMedia == nullptr) document->defaultMedia = document->media[0];
  if (document->mediaCount > 0 && document->defaultMedia == nullptr) {
    std::int32_t answer = query(document, kDscQueryNoDefaultMedia, "Media declared but no default media\n");
    if (answer == 2) return 1;
    if (answer == 0) document->defaultMedia = document->media[0];
  }

  // Pages without a label get their position, so the third becomes "3".
  for (std::uint32_t i = 0; i < count; ++i) {
    if (pages[i].label != nullptr && pages[i].label[0] != 0) continue;
    char number[16];
    int length = std::snprintf(number, sizeof number, "%d", static_cast<int>(i + 1));
    const char* label = DscStore(document, number, static_cast<std::uint32_t>(length));
    if (label == nullptr) return -1;
    pages[i].label = label;
  }
  return 0;
}

}  // namespace pdffilter
