/*
 * Counts open font, feature, resource and procedure-set blocks and resolves the names that select
 * a medium. DscTrackBlock moves a depth in the document for an opening or closing line;
 * DscCheckBlocks later looks at the same depths, asks the policy about those that are not zero and
 * resets them. The two media readers take a name from the current line and point the target at an
 * existing medium, without copying it.
 */
#include "dsc/DscSectionBlocks.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "dsc/DscLineText.h"
#include "dsc/DscMediaComments.h"
#include "dsc/DscPaperTable.h"
#include "dsc/DscValueScanners.h"

namespace pdffilter {

namespace {

constexpr std::uint32_t kNameCapacity = 255;

// Both helpers stop at the limits of the type, since signed overflow is undefined. A closing line
// without an opening one takes the depth below zero, which DscCheckBlocks also treats as
// unbalanced.
void raise(std::int32_t& depth) {
  if (depth < std::numeric_limits<std::int32_t>::max()) ++depth;
}
void lower(std::int32_t& depth) {
  if (depth > std::numeric_limits<std::int32_t>::min()) --depth;
}

// The name token after the keyword (or after "%%+").
void readName(const DscDocument* document, std::uint32_t keywordLength, char (&name)[kNameCapacity]) {
  std::uint32_t offset = DscBeginsWith(document->line, document->lineLength, "%%+") ? 3 : keywordLength;
  std::uint32_t length = offset < document->lineLength ? document->lineLength - offset : 0;
  std::uint32_t consumed = 0;
  // When the line ends at the keyword, the length is 0 and the pointer stays at the start of the
  // line instead of running past it.
  DscReadToken(name, kNameCapacity, document->line + (length > 0 ? offset : 0), length, &consumed);
}

}  // namespace

bool DscTrackBlock(DscDocument* document, DscBlockKinds kinds) {
  const char* line = document->line;
  std::uint32_t length = document->lineLength;
  bool all = kinds == DscBlockKinds::All;
  struct Block {
    const char* begin;
    const char* end;
    std::int32_t beginId;
    std::int32_t* depth;
    bool counted;
  };
  // The closing texts carry no colon, so "%%EndFont" matches with or without one. A closing id is
  // the opening id plus 1: 503 and 504 for fonts.
  const Block blocks[] = {
      {"%%BeginFont:", "%%EndFont", 503, &document->fontDepth, all},
      {"%%BeginFeature:", "%%EndFeature", 505, &document->featureDepth, true},
      {"%%BeginResource:", "%%EndResource", 507, &document->resourceDepth, true},
      {"%%BeginProcSet:", "%%EndProcSet", 509, &document->procSetDepth, all},
  };
  for (const Block& block : blocks) {
    // With FeatureAndResource, font and procedure-set lines are not counted and the caller gets
    // false for them.
    if (!block.counted) continue;
    std::size_t beginLength = std::strlen(block.begin);
    std::size_t endLength = std::strlen(block.end);
    if (length >= beginLength && std::memcmp(line, block.begin, beginLength) == 0) {
      document->lastCommentId = block.beginId;
      raise(*block.depth);
      return true;
    }
    if (length >= endLength && std::memcmp(line, block.end, endLength) == 0) {
      document->lastCommentId = block.beginId + 1;
      lower(*block.depth);
      return true;
    }
  }
  return false;
}

bool DscCheckBlocks(DscDocument* document) {
  struct Kind {
    const char* name;
    std::int32_t* depth;
  };
  const Kind kinds[] = {{"Font", &document->fontDepth},
                        {"Feature", &document->featureDepth},
                        {"Resource", &document->resourceDepth},
                        {"ProcSet", &document->procSetDepth}};
  bool stop = false;
  for (const Kind& kind : kinds) {
    if (*kind.depth == 0) continue;
    char text[256 + 128];
    // A line of 255 bytes or more is left out whole, not cut. At most 254 line bytes and 98
    // formatted ones fit in the 384 of text, so added is the length really written.
    std::uint32_t lineLength = document->lineLength < 255 ? document->lineLength : 0;
    if (lineLength > 0) std::memcpy(text, document->line, lineLength);
    int added = std::snprintf(text + lineLength, sizeof text - lineLength, "\n%%%%Begin%.40s: / %%%%End%.40s\n",
                              kind.name, kind.name);
    std::uint32_t total = lineLength + (added > 0 ? static_cast<std::uint32_t>(added) : 0);
    if (DscQuery(document, kDscQueryOpenBlock, text, total) == 2) {
      stop = true;
      break;
    }
  }
  // Cleared after a stop too, so the same open block is not put to the policy again at the next
  // check.
  document->fontDepth = 0;
  document->featureDepth = 0;
  document->resourceDepth = 0;
  document->procSetDepth = 0;
  return stop;
}

void DscReadPageMedia(DscDocument* document, const DscMedia** target) {
  char name[kNameCapacity];
  readName(document, DscKeywordLength("%%PageMedia:"), name);
  const DscMedia* medium = DscFindDocumentMedia(document, name);
  if (medium == nullptr) {
    DscReportUnknown(document);
    return;
  }
  *target = medium;
}

void DscReadPaperSize(DscDocument* document, const DscMedia** target) {
  char name[kNameCapacity];
  readName(document, DscKeywordLength("%%PaperSize:"), name);
  const DscMedia* medium = DscFindDocumentMedia(document, name);
  // The document's own media are searched first and so win over a built-in size of the same name.
  if (medium == nullptr) medium = DscFindPaper(name);
  if (medium == nullptr) {
    DscReportUnknown(document);
    return;
  }
  *target = medium;
}

}  // namespace pdffilter
