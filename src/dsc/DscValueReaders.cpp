/*
 * Turns the text after a keyword into document values: boxes, orientation, page order, page count
 * and matrix. Where a repeated value matters, a reader first asks checkRepeat, which decides by
 * scanState and policy whether to read, keep or stop; it then looks for a value put off to the
 * trailer, and parses last. Text is reached through rest and restLength, so an offset beyond the
 * line gives empty text. Unreadable input is not a failure by itself: kDscNoMemory is returned
 * just for a failed allocation.
 */
#include "dsc/DscValueReaders.h"

#include "dsc/DscLineText.h"
#include "dsc/DscValueScanners.h"

namespace pdffilter {

namespace {

enum class Repeat { Read, Keep, Stop };

// What to do with a value that is already set: the header keeps the first,
// the trailer's value replaces the header's.
Repeat checkRepeat(DscDocument* document, bool alreadySet, bool inPage) {
  if (!alreadySet) return Repeat::Read;
  std::int32_t answer;
  switch (document->scanState) {
    case ScanState::Comments:
      answer = DscQuery(document, kDscQueryRepeated, document->line, document->lineLength);
      break;
    case ScanState::Page:
      // Bounding boxes pass inPage as true and are put to the policy; the other values are
      // replaced within a page without a question.
      if (!inPage) return Repeat::Read;
      answer = DscQuery(document, kDscQueryRepeated, document->line, document->lineLength);
      break;
    case ScanState::Trailer:
      answer = DscQuery(document, kDscQueryTrailerRepeats, document->line, document->lineLength);
      // A trailer value is read on whatever answer but 2, so 0 and 1 do not keep the old value
      // here as they do in the header.
      if (answer == 2) return Repeat::Stop;
      return Repeat::Read;
    default: return Repeat::Read;
  }
  if (answer == 2) return Repeat::Stop;
  if (answer == 0 || answer == 1) return Repeat::Keep;
  return Repeat::Read;
}

// Of the policy's answers only 2 stops the parse.
DscLineResult afterAnswer(std::int32_t answer) { return answer == 2 ? kDscStop : kDscLineDone; }

// With a line of 12 bytes and offset 14, this points at the line's end and restLength gives 0, so
// the two must be used together.
const char* rest(const DscDocument* document, std::uint32_t offset) {
  return document->line + (offset < document->lineLength ? offset : document->lineLength);
}
std::uint32_t restLength(const DscDocument* document, std::uint32_t offset) {
  return offset < document->lineLength ? document->lineLength - offset : 0;
}

// Reads up to four reals from offset on; the count read (the first
// unreadable value ends the list).
int readFourReals(const DscDocument* document, std::uint32_t offset, double (&values)[4]) {
  // "0 0 612 792" gives 4 and "0 0 612" gives 3. Entries from the returned count on are left
  // unset, so callers must check it before using them.
  int read = 0;
  while (read < 4) {
    std::uint32_t consumed = 0;
    double value = DscReadReal(rest(document, offset), restLength(document, offset), &consumed);
    if (consumed == 0) break;
    values[read++] = value;
    offset += consumed;
  }
  return read;
}

}  // namespace

std::uint32_t DscSkipBlanks(const DscDocument* document, std::uint32_t offset) {
  while (offset < document->lineLength && DscIsBlank(document->line[offset])) ++offset;
  return offset;
}

// True means that the line holds no value to parse. The answer is 1, which lets the parse go on,
// unless "atend" lacks its parentheses; then the policy decides and the caller has to honour its
// answer.
bool DscIsDeferred(DscDocument* document, std::uint32_t offset, std::int32_t* answer) {
  *answer = 1;
  const char* text = rest(document, offset);
  std::uint32_t length = restLength(document, offset);
  if (DscBeginsWith(text, length, "(atend)")) return true;
  if (DscBeginsWith(text, length, "atend")) {
    *answer = DscQuery(document, kDscQueryAtendNoParens, document->line, document->lineLength);
    return true;
  }
  return false;
}

DscLineResult DscReadBBox(DscDocument* document, DscBBox** target, std::uint32_t offset) {
  // Asked before anything is released, so a stop or a kept value leaves the existing box
  // untouched.
  switch (checkRepeat(document, *target != nullptr, true)) {
    case Repeat::Stop: return kDscStop;
    case Repeat::Keep: return kDscLineDone;
    case Repeat::Read: break;
  }
  // The trailer's box takes the place of the header's, even when unreadable.
  if (document->scanState == ScanState::Trailer) {
    DscReleaseBlock(document, *target);
    *target = nullptr;
  }
  offset = DscSkipBlanks(document, offset);
  std::int32_t answer;
  if (DscIsDeferred(document, offset, &answer)) {
    // The same reader also serves other boxes than the document's, so the target is compared
    // before the flag is set, and just in the header.
    if (target == &document->bbox && document->scanState == ScanState::Comments) document->bboxDeferred = true;
    return afterAnswer(answer);
  }
  double values[4];
  // Fewer than four numbers make no box. The policy is told and, unless it stops the parse,
  // reading goes on without storing one.
  if (readFourReals(document, offset, values) < 4) {
    return afterAnswer(DscQuery(document, kDscQueryBadBBox, document->line, document->lineLength));
  }
  auto* box = static_cast<DscBBox*>(DscAllocate(document, sizeof(DscBBox)));
  if (box == nullptr) return kDscNoMemory;
  *box = DscBBox{DscRoundPoints(values[0]), DscRoundPoints(values[1]), DscRoundPoints(values[2]),
                 DscRoundPoints(values[3])};
  // The old box is released after the new one was allocated, so outside the trailer a failed
  // allocation leaves the earlier value in place.
  DscReleaseBlock(document, *target);
  *target = box;
  return kDscLineDone;
}

DscLineResult DscReadRealBBox(DscDocument* document, DscRealBBox** target, std::uint32_t offset) {
  // The old box goes first, without asking the policy, so on each early return below the target is
  // null and not a stale box.
  DscReleaseBlock(document, *target);
  *target = nullptr;
  offset = DscSkipBlanks(document, offset);
  double values[4];
  int read = readFourReals(document, offset, values);
  // Values too large for a page are no box; the rounded box says the rest.
  for (int i = 0; i < read; ++i) {
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // rejected too. Just the values that were read are looked at.
    if (!(values[i] > -kDscLargestPoints && values[i] < kDscLargestPoints)) return kDscLineDone;
  }
  if (read < 4) return kDscLineDone;
  auto* box = static_cast<DscRealBBox*>(DscAllocate(document, sizeof(DscRealBBox)));
  if (box == nullptr) return kDscNoMemory;
  *box = DscRealBBox{values[0], values[1], values[2], values[3]};
  *target = box;
  return kDscLineDone;
}

DscLineResult DscReadOrientation(DscDocument* document, std::int32_t* target, std::uint32_t offset) {
  // Zero stands for "not set yet"; 1 is portrait and 2 landscape.
  switch (checkRepeat(document, *target != 0, false)) {
    case Repeat::Stop: return kDscStop;
    case Repeat::Keep: return kDscLineDone;
    case Repeat::Read: break;
  }
  offset = DscSkipBlanks(document, offset);
  std::int32_t answer;
  if (DscIsDeferred(document, offset, &answer)) return afterAnswer(answer);
  const char* text = rest(document, offset);
  std::uint32_t length = restLength(document, offset);
  if (DscBeginsWith(text, length, "Portrait")) {
    *target = 1;
  } else if (DscBeginsWith(text, length, "Landscape")) {
    *target = 2;
  } else {
    // An unknown word is reported and leaves the target as it was.
    DscReportUnknown(document);
  }
  return kDscLineDone;
}

DscLineResult DscReadPageOrder(DscDocument* document) {
  switch (checkRepeat(document, document->pageOrder != 0, false)) {
    case Repeat::Stop: return kDscStop;
    case Repeat::Keep: return kDscLineDone;
    case Repeat::Read: break;
  }
  // The value starts after the 12 characters of "%%PageOrder:", or after "%%+" on a continuation
  // line.
  std::uint32_t offset = DscBeginsWith(document->line, document->lineLength, "%%+") ? 3 : 12;
  offset = DscSkipBlanks(document, offset);
  std::int32_t answer;
  if (DscIsDeferred(document, offset, &answer)) return afterAnswer(answer);
  const char* text = rest(document, offset);
  std::uint32_t length = restLength(document, offset);
  // Matching the stem accepts "Ascend" and "Ascending" alike. The stored codes are 1 ascending, 2
  // descending and 3 special, with 0 for not set.
  if (DscBeginsWith(text, length, "Ascend")) {
    document->pageOrder = 1;
  } else if (DscBeginsWith(text, length, "Descend")) {
    document->pageOrder = 2;
  } else if (DscBeginsWith(text, length, "Special")) {
    document->pageOrder = 3;
  } else {
    DscReportUnknown(document);
  }
  return kDscLineDone;
}

DscLineResult DscReadPages(DscDocument* document) {
  // A declared count of 0 cannot be told from none, so a later count after it is read without
  // asking.
  switch (checkRepeat(document, document->pagesDeclared != 0, false)) {
    case Repeat::Stop: return kDscStop;
    case Repeat::Keep: return kDscLineDone;
    case Repeat::Read: break;
  }
  std::uint32_t offset = DscBeginsWith(document->line, document->lineLength, "%%+") ? 3 : 8;
  offset = DscSkipBlanks(document, offset);
  std::int32_t answer;
  if (DscIsDeferred(document, offset, &answer)) {
    // Noted in the header alone; an "(atend)" met in the trailer itself leaves the count as it
    // was.
    if (document->scanState == ScanState::Comments) document->pagesDeferred = true;
    return afterAnswer(answer);
  }
  std::uint32_t consumed = 0;
  std::int32_t pages = DscReadInt(rest(document, offset), restLength(document, offset), &consumed);
  if (consumed == 0) {
    return afterAnswer(DscQuery(document, kDscQueryMissingNumber, document->line, document->lineLength));
  }
  document->pagesDeclared = static_cast<std::uint32_t>(pages);
  offset += consumed;
  // A second number on the line gives the page order, in another coding than pageOrder uses:
  // "%%Pages: 12 -1" stores 12 pages and order 2. It is used just when no order is known yet, so
  // it does not override an earlier "%%PageOrder:".
  std::int32_t order = DscReadInt(rest(document, offset), restLength(document, offset), &consumed);
  if (consumed != 0 && document->pageOrder == 0) {
    if (order == -1) {
      document->pageOrder = 2;
    } else if (order == 0) {
      document->pageOrder = 3;
    } else if (order == 1) {
      document->pageOrder = 1;
    }
  }
  return kDscLineDone;
}

DscLineResult DscReadMatrix(DscDocument* document, DscMatrix** target) {
  // The earlier matrix is dropped before parsing, so a line with fewer than four numbers leaves
  // none at all. That case is reported and the parse continues.
  DscReleaseBlock(document, *target);
  *target = nullptr;
  std::uint32_t offset = DscSkipBlanks(document, DscKeywordLength("%%ViewingOrientation:"));
  double values[4];
  if (readFourReals(document, offset, values) < 4) {
    DscReportUnknown(document);
    return kDscLineDone;
  }
  auto* matrix = static_cast<DscMatrix*>(DscAllocate(document, sizeof(DscMatrix)));
  if (matrix == nullptr) return kDscNoMemory;
  *matrix = DscMatrix{DscToFloat(values[0]), DscToFloat(values[1]), DscToFloat(values[2]), DscToFloat(values[3])};
  *target = matrix;
  return kDscLineDone;
}

}  // namespace pdffilter
