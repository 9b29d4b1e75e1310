/*
 * Builds the document's list of media from "%%DocumentMedia:" lines and the older list comments,
 * and searches it by name. A "%%DocumentMedia:" line appends one complete medium, while a list
 * line pairs its nth value with the nth medium and appends a medium where the list is too short.
 * Both paths add through DscAddMedia, which makes room in the pointer array, allocates the entry
 * and copies the texts. Growth moves only the array of pointers, so a pointer to a medium stays
 * valid across it.
 */
#include "dsc/DscMediaComments.h"

#include <cstring>

#include "dsc/DscLineText.h"
#include "dsc/DscPaperTable.h"
#include "dsc/DscValueScanners.h"

namespace pdffilter {

namespace {

constexpr std::uint32_t kTokenCapacity = 256;

// A list comment's new medium before its value is set: A4 at 80 g.
constexpr DscMedia kListMedium = {nullptr, 595, 842, 80, nullptr, nullptr, nullptr};

// A null text stays null and is no failure. The flag is set but not cleared here, so one flag can
// gather the outcome of several copies.
const char* copyText(DscDocument* document, const char* text, bool* failed) {
  if (text == nullptr) return nullptr;
  const char* copy = DscStore(document, text, static_cast<std::uint32_t>(std::strlen(text)));
  if (copy == nullptr) *failed = true;
  return copy;
}

bool growMediaArray(DscDocument* document) {
  if (document->mediaCount < document->mediaCapacity) return true;
  // Doubling keeps documents with very many media linear to read.
  std::uint32_t capacity = document->mediaCapacity == 0 ? 8 : document->mediaCapacity * 2;
  // The first test catches a doubling that wraps, as 0x80000000 * 2 gives 0; the second keeps the
  // byte count within 32 bits. The old array is still in place when this fails.
  if (capacity <= document->mediaCapacity || capacity > 0xFFFFFFFFu / sizeof(DscMedia*)) return false;
  auto* grown = static_cast<DscMedia**>(DscAllocate(document, capacity * sizeof(DscMedia*)));
  if (grown == nullptr) return false;
  if (document->mediaCount > 0) std::memcpy(grown, document->media, document->mediaCount * sizeof(DscMedia*));
  DscReleaseBlock(document, document->media);
  document->media = grown;
  document->mediaCapacity = capacity;
  return true;
}

// The value of "%%DocumentMedia: A4" starts at offset 16, that of the continuation "%%+ A4" at 3.
std::uint32_t valueOffset(const DscDocument* document, std::uint32_t keywordLength) {
  return DscBeginsWith(document->line, document->lineLength, "%%+") ? 3 : keywordLength;
}

}  // namespace

bool DscAddMedia(DscDocument* document, const DscMedia& medium) {
  if (!growMediaArray(document)) return false;
  auto* entry = static_cast<DscMedia*>(DscAllocate(document, sizeof(DscMedia)));
  if (entry == nullptr) return false;
  *entry = DscMedia{nullptr, medium.width, medium.height, medium.weight, nullptr, nullptr, nullptr};
  // The entry is counted while its pointers are still null, so a copy that fails later leaves a
  // well-formed entry in the list although the function returns false.
  document->media[document->mediaCount++] = entry;
  bool failed = false;
  entry->name = copyText(document, medium.name, &failed);
  entry->colour = copyText(document, medium.colour, &failed);
  entry->type = copyText(document, medium.type, &failed);
  if (medium.mediaBox != nullptr) {
    entry->mediaBox = static_cast<DscBBox*>(DscAllocate(document, sizeof(DscBBox)));
    if (entry->mediaBox == nullptr) return false;
    *entry->mediaBox = *medium.mediaBox;
  }
  return !failed;
}

// Expects name, width, height, weight, colour and type in that order, and adds a medium only when
// all six are found.
DscLineResult DscReadDocumentMedia(DscDocument* document) {
  std::uint32_t offset = valueOffset(document, DscKeywordLength("%%DocumentMedia:"));
  std::uint32_t length = offset < document->lineLength ? document->lineLength - offset : 0;
  // With no value left, text points at the end of the line and not beyond it.
  const char* text = document->line + (length > 0 ? offset : document->lineLength);
  std::uint32_t i = 0;
  while (i < length && (DscIsBlank(text[i]) || DscIsLineEnd(text[i]))) ++i;
  if (i == length) return kDscLineDone;

  char name[kTokenCapacity];
  char colour[kTokenCapacity];
  char type[kTokenCapacity];
  // The medium borrows the local buffers, which is enough because DscAddMedia copies the texts
  // before they go out of scope.
  DscMedia medium = {name, 0, 0, 0, colour, type, nullptr};
  std::uint32_t at = 0;
  std::uint32_t consumed = 0;
  bool found = false;
  DscReadToken(name, kTokenCapacity, text, length, &consumed, &found);
  bool complete = false;
  if (found) {
    at += consumed;
    double values[3];
    int read = 0;
    for (; read < 3; ++read) {
      values[read] = DscReadReal(text + at, length - at, &consumed);
      if (consumed == 0) break;
      at += consumed;
    }
    if (read == 3) {
      medium.width = DscToFloat(values[0]);
      medium.height = DscToFloat(values[1]);
      medium.weight = DscToFloat(values[2]);
      DscReadToken(colour, kTokenCapacity, text + at, length - at, &consumed, &found);
      if (found) {
        at += consumed;
        DscReadToken(type, kTokenCapacity, text + at, length - at, &consumed, &found);
        complete = found;
      }
    }
  }
  // An incomplete line is reported and skipped, and the parse goes on.
  if (!complete) {
    DscReportUnknown(document);
    return kDscLineDone;
  }
  return DscAddMedia(document, medium) ? kDscLineDone : kDscNoMemory;
}

DscLineResult DscReadPaperList(DscDocument* document, DscPaperList list, std::uint32_t offset) {
  std::uint32_t length = offset < document->lineLength ? document->lineLength - offset : 0;
  const char* text = document->line + (length > 0 ? offset : document->lineLength);
  std::uint32_t at = 0;
  for (std::uint32_t index = 0; at < length && !DscIsLineEnd(text[at]); ++index) {
    char token[kTokenCapacity];
    double weight = 0;
    std::uint32_t consumed = 0;
    bool found = false;
    if (list == DscPaperList::Weights) {
      weight = DscReadReal(text + at, length - at, &consumed);
      found = consumed != 0;
    } else {
      DscReadToken(token, kTokenCapacity, text + at, length - at, &consumed, &found);
    }
    if (!found) break;
    at += consumed;

    // The index is at most mediaCount here, so one append makes media[index] valid. With no media
    // yet, "A4 Letter" appends twice.
    if (index >= document->mediaCount) {
      DscMedia medium = kListMedium;
      if (list == DscPaperList::Weights) medium.weight = DscToFloat(weight);
      if (!DscAddMedia(document, medium)) return kDscNoMemory;
    }
    DscMedia* target = document->media[index];
    switch (list) {
      case DscPaperList::Sizes: {
        target->name = DscStore(document, token, static_cast<std::uint32_t>(std::strlen(token)));
        if (target->name == nullptr) return kDscNoMemory;
        // A known name also sets the size, as "Letter" gives 612 x 792. An unknown name leaves the
        // size as it was, which is 595 x 842 for a medium just added.
        if (const DscMedia* paper = DscFindPaper(target->name)) {
          target->width = paper->width;
          target->height = paper->height;
        }
        break;
      }
      case DscPaperList::Forms:
        target->type = DscStore(document, token, static_cast<std::uint32_t>(std::strlen(token)));
        if (target->type == nullptr) return kDscNoMemory;
        break;
      case DscPaperList::Colors:
        target->colour = DscStore(document, token, static_cast<std::uint32_t>(std::strlen(token)));
        if (target->colour == nullptr) return kDscNoMemory;
        break;
      case DscPaperList::Weights: target->weight = DscToFloat(weight); break;
    }
  }
  return kDscLineDone;
}

const DscMedia* DscFindDocumentMedia(const DscDocument* document, const char* name) {
  for (std::uint32_t i = 0; i < document->mediaCount; ++i) {
    const DscMedia* medium = document->media[i];
    // A medium that a forms, colours or weights list created has no name until a sizes list sets
    // one, so null is tested first.
    if (medium->name != nullptr && DscCompareNoCase(medium->name, name) == 0) return medium;
  }
  return nullptr;
}

}  // namespace pdffilter
