/*
 * Reads the header comments of a DSC file, one line per call, into the document. DscCommentsLine
 * first decides whether the current line still belongs to the header; if so, readHeaderComment
 * picks a reader by keyword and notes an identifier in lastCommentId. A "%%+" line is matched by
 * the keyword that an earlier line left in lastKeyword, so that array has to survive between
 * calls. commentsEnd follows the last accepted line, and the line that ends the header goes on to
 * the next state's handler.
 */
#include "dsc/DscSections.h"

#include <cstring>

#include "dsc/DscLineText.h"
#include "dsc/DscMediaComments.h"
#include "dsc/DscValueReaders.h"
#include "dsc/DscValueScanners.h"

namespace pdffilter {

namespace {

// A keyword test against the line or, for a continuation, the kept keyword.
struct KeywordText {
  const char* text;
  std::uint32_t length;

  template <std::size_t N>
  bool is(const char (&keyword)[N]) const {
    return DscBeginsWith(text, length, keyword);
  }
};

// Stores the rest of the line from offset as one of the document's texts.
DscLineResult storeText(DscDocument* document, const char** target, std::uint32_t offset) {
  // An offset at or past the end of the line gives length 0, and the pointer then stays at the
  // line's start; the target gets an empty string, not null.
  std::uint32_t length = offset < document->lineLength ? document->lineLength - offset : 0;
  const char* copy = DscStoreTrimmed(document, document->line + (length > 0 ? offset : 0), length);
  if (copy == nullptr) return kDscNoMemory;
  *target = copy;
  return kDscLineDone;
}

DscLineResult readLanguageLevel(DscDocument* document, std::uint32_t offset) {
  std::uint32_t length = offset < document->lineLength ? document->lineLength - offset : 0;
  std::uint32_t consumed = 0;
  std::int32_t level = DscReadInt(document->line + (length > 0 ? offset : 0), length, &consumed);
  // A number outside 1 to 3, or none read, is reported, but the line still counts as done:
  // "%%LanguageLevel: 4" leaves languageLevel as it was.
  if (consumed != 0 && level >= 1 && level <= 3) {
    document->languageLevel = level;
  } else {
    DscReportUnknown(document);
  }
  return kDscLineDone;
}

DscLineResult readDocumentData(DscDocument* document, std::uint32_t offset) {
  offset = DscSkipBlanks(document, offset);
  std::uint32_t length = offset < document->lineLength ? document->lineLength - offset : 0;
  const char* text = document->line + (length > 0 ? offset : 0);
  if (DscBeginsWith(text, length, "Clean7Bit")) {
    document->documentData = 1;
  } else if (DscBeginsWith(text, length, "Clean8Bit")) {
    document->documentData = 2;
  } else if (DscBeginsWith(text, length, "Binary")) {
    document->documentData = 3;
  } else {
    DscReportUnknown(document);
  }
  return kDscLineDone;
}

// Reads one header comment; returns the reader's result.
DscLineResult readHeaderComment(DscDocument* document, const KeywordText& keyword, bool continuation) {
  // Where the value starts: after the three characters of "%%+", or after the keyword. "%%Title:
  // Plan" is read from offset 8, its continuation "%%+ Plan" from offset 3.
  auto at = [continuation](std::uint32_t keywordLength) { return continuation ? 3u : keywordLength; };
  if (keyword.is("%%Pages:")) {
    document->lastCommentId = 203;
    return DscReadPages(document);
  }
  if (keyword.is("%%Creator:")) {
    document->lastCommentId = 204;
    return storeText(document, &document->creator, at(10));
  }
  if (keyword.is("%%CreationDate:")) {
    document->lastCommentId = 205;
    return storeText(document, &document->creationDate, at(15));
  }
  if (keyword.is("%%Title:")) {
    document->lastCommentId = 206;
    return storeText(document, &document->title, at(8));
  }
  if (keyword.is("%%For:")) {
    document->lastCommentId = 207;
    return storeText(document, &document->forName, at(6));
  }
  if (keyword.is("%%LanguageLevel:")) {
    document->lastCommentId = 208;
    return readLanguageLevel(document, at(16));
  }
  if (keyword.is("%%BoundingBox:")) {
    document->lastCommentId = 209;
    // Noted before the call, which may fill bbox. For a repeated comment this branch returns
    // without reading fineBBox again, so fractions taken from "%%HiResBoundingBox:" are kept.
    const bool first = document->bbox == nullptr;
    DscLineResult result = DscReadBBox(document, &document->bbox, at(14));
    // The box as written is the fine box until a high-resolution one
    // replaces it: a picture is cropped to its fractions.
    if (result != kDscLineDone || !first || document->bbox == nullptr) return result;
    return DscReadRealBBox(document, &document->fineBBox, at(14));
  }
  if (keyword.is("%%HiResBoundingBox:") || keyword.is("%%CropBox:")) {
    document->lastCommentId = 209;
    // Either replaces an earlier box without a query.
    DscReleaseBlock(document, document->bbox);
    // Cleared at once: if the read below fails, DscFree would otherwise release the same block a
    // second time.
    document->bbox = nullptr;
    bool hiRes = keyword.is("%%HiResBoundingBox:");
    DscLineResult result = DscReadBBox(document, &document->bbox, at(hiRes ? 19 : 10));
    if (result != kDscLineDone) return result;
    // The fractions are kept beside the rounded box they belong to.
    DscReleaseBlock(document, document->fineBBox);
    document->fineBBox = nullptr;
    // For "%%CropBox:" the fine box stays null, since the fractions of an earlier box would not
    // belong to the new bbox.
    if (hiRes && document->bbox != nullptr) return DscReadRealBBox(document, &document->fineBBox, at(19));
    return kDscLineDone;
  }
  if (keyword.is("%%Orientation:")) {
    document->lastCommentId = 210;
    return DscReadOrientation(document, &document->orientation, at(14));
  }
  if (keyword.is("%%PageOrder:")) {
    document->lastCommentId = 211;
    return DscReadPageOrder(document);
  }
  if (keyword.is("%%DocumentMedia:")) {
    document->lastCommentId = 212;
    return DscReadDocumentMedia(document);
  }
  if (keyword.is("%%DocumentPaperSizes:")) {
    document->lastCommentId = 213;
    return DscReadPaperList(document, DscPaperList::Sizes, at(21));
  }
  if (keyword.is("%%DocumentPaperForms:")) {
    document->lastCommentId = 214;
    return DscReadPaperList(document, DscPaperList::Forms, at(21));
  }
  if (keyword.is("%%DocumentPaperColors:")) {
    document->lastCommentId = 215;
    return DscReadPaperList(document, DscPaperList::Colors, at(22));
  }
  if (keyword.is("%%DocumentPaperWeights:")) {
    document->lastCommentId = 216;
    return DscReadPaperList(document, DscPaperList::Weights, at(23));
  }
  if (keyword.is("%%DocumentData:")) {
    document->lastCommentId = 217;
    return readDocumentData(document, at(15));
  }
  // This comment and the two font lists below are recognised so that they are not reported as
  // unknown; their values are not stored.
  if (keyword.is("%%Requirements:")) {
    document->lastCommentId = 218;
    return kDscLineDone;
  }
  if (keyword.is("%%DocumentNeededFonts:")) {
    document->lastCommentId = 219;
    return kDscLineDone;
  }
  if (keyword.is("%%DocumentSuppliedFonts:")) {
    document->lastCommentId = 220;
    return kDscLineDone;
  }
  if (DscIsRemarkLine(document->line, document->lineLength)) return kDscLineDone;
  document->lastCommentId = kDscIdUnknown;
  DscReportUnknown(document);
  return kDscLineDone;
}

}  // namespace

void DscKeepKeyword(DscDocument* document) {
  // A line of 256 bytes or more fills the array and leaves no terminating NUL, so lastKeyword has
  // to be read with kDscLastKeywordSize as its length.
  std::uint32_t length = document->lineLength < kDscLastKeywordSize ? document->lineLength : kDscLastKeywordSize;
  std::memcpy(document->lastKeyword, document->line, length);
  // Clear the rest so that a shorter line never matches an older keyword.
  std::memset(document->lastKeyword + length, 0, kDscLastKeywordSize - length);
}

DscLineResult DscCommentsLine(DscDocument* document) {
  document->lastCommentId = kDscIdNone;
  const char* line = document->line;
  std::uint32_t length = document->lineLength;
  DscLineResult result = kDscLineDone;
  // Tested before the "%%Begin" check further down, which would otherwise take this line as the
  // end of the header.
  if (DscBeginsWith(line, length, "%%BeginComments")) {
    document->lastCommentId = 201;
  } else if (document->epsVersionLine && (DscIsRemarkLine(line, length) || DscIsBlankLine(line, length))) {
    // Producers of pictures put remarks and empty lines among the header's
    // comments; the interpreter reads its box past them, and so does this.
  } else if (DscIsSectionStart(line, length) || length == 0 || line[0] != '%' || DscIsRemarkLine(line, length) ||
             DscBeginsWith(line, length, "%%Begin")) {
    // The line that ends the header is not part of it: commentsEnd is its start, and
    // kDscDispatchAgain hands the same line to the PrePreview handler.
    document->commentsEnd = DscLineStart(document);
    document->scanState = ScanState::PrePreview;
    return kDscDispatchAgain;
  } else {
    bool continuation = DscBeginsWith(line, length, "%%+");
    // A continuation must not replace the keyword, or a second "%%+" in a row would be looked up
    // as "%%+" itself and reported as unknown.
    if (!continuation) DscKeepKeyword(document);
    KeywordText keyword =
        continuation ? KeywordText{document->lastKeyword, kDscLastKeywordSize} : KeywordText{line, length};
    result = readHeaderComment(document, keyword, continuation);
  }
  // Also runs for skipped remarks and after a failed reader, so the header's range takes in each
  // line that did not end it.
  document->commentsEnd = DscLineEnd(document);
  return result == kDscLineDone ? kDscLineDone : kDscNoMemory;
}

}  // namespace pdffilter
