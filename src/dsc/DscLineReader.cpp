#include "dsc/DscLineReader.h"

#include <cstring>
#include <limits>

#include "dsc/DscLineText.h"
#include "dsc/DscValueScanners.h"

namespace pdffilter {

namespace {

constexpr std::int32_t kLongLine = 4096;
constexpr std::uint32_t kDataLineCopy = 259;
constexpr char kCtrlZ = 26;

struct Token {
  const char* text;
  std::uint32_t length;
};

// The next token of a "%%BeginData:" line, split at blanks, CR and LF.
bool nextToken(const char* text, std::uint32_t length, std::uint32_t* at, Token* token) {
  std::uint32_t i = *at;
  while (i < length && (DscIsBlank(text[i]) || DscIsLineEnd(text[i]))) ++i;
  std::uint32_t start = i;
  while (i < length && !DscIsBlank(text[i]) && !DscIsLineEnd(text[i])) ++i;
  *at = i;
  *token = Token{text + start, i - start};
  return i > start;
}

// "%%BeginData: count [type [unit]]": hides the data that follows.  Returns
// false when the policy stops the parse.
bool beginData(DscDocument* document) {
  char copy[kDataLineCopy];
  std::uint32_t length = document->lineLength < kDataLineCopy ? document->lineLength : kDataLineCopy;
  std::memcpy(copy, document->line, length);
  std::uint32_t at = DscKeywordLength("%%BeginData:");
  Token count{};
  Token type{};
  Token unit{"Bytes", 5};
  if (!nextToken(copy, length, &at, &count)) {
    if (DscQuery(document, kDscQueryMissingNumber, document->line, document->lineLength) == 2) return false;
    return true;
  }
  if (nextToken(copy, length, &at, &type)) nextToken(copy, length, &at, &unit);
  std::int32_t n = DscToInt(count.text, count.length);
  // A count below zero hides nothing: the data cannot run backwards.
  if (n <= 0) return true;
  char unitName[kDataLineCopy + 1];
  std::memcpy(unitName, unit.text, unit.length);
  unitName[unit.length] = 0;
  if (DscCompareNoCase(unitName, "Lines") == 0) {
    // One more than the count: the count drops as the comment's own line ends.
    if (document->skipLines == 0) {
      document->skipLines = n < std::numeric_limits<std::int32_t>::max() ? n + 1 : n;
    }
  } else if (document->skipBytes == 0) {
    document->skipBytes = n;
  }
  return true;
}

// Block tracking on a line that begins with "%%"; false when the policy
// stops the parse.
bool trackBlocks(DscDocument* document) {
  const char* line = document->line;
  std::uint32_t length = document->lineLength;
  if (document->nestedDocuments != 0 && DscBeginsWith(line, length, "%%EndDocument")) --document->nestedDocuments;
  if (DscBeginsWith(line, length, "%%BeginData:")) {
    if (!beginData(document)) return false;
  } else if (DscBeginsWith(line, length, "%%BeginBinary:")) {
    const std::uint32_t keyword = DscKeywordLength("%%BeginBinary:");
    std::int32_t n = DscToInt(line + keyword, length - keyword);
    if (document->skipBytes == 0 && n > 0) document->skipBytes = n;
  }
  if (DscBeginsWith(line, length, "%%BeginDocument:") &&
      document->nestedDocuments < std::numeric_limits<std::int32_t>::max()) {
    ++document->nestedDocuments;
  }
  return true;
}

}  // namespace

std::uint32_t DscReadLine(DscDocument* document) {
  document->line = nullptr;
  // Once the input is closed, a CR that is the last byte ends its line: no LF
  // can follow any more.  A last line without terminator is never read.
  bool closed = document->closed;
  for (;;) {
    if (document->skipBytes > 0) {
      std::int32_t available = document->bufferLength - document->bufferIndex;
      std::int32_t n = document->skipBytes < available ? document->skipBytes : available;
      document->bufferIndex += n;
      document->skipBytes -= n;
      if (document->skipBytes != 0) {
        document->lineLength = 0;
        return 0;
      }
    }
    if (document->bufferIndex >= document->bufferLength) {
      document->lineLength = 0;
      return 0;
    }
    if (document->lineEnded) {
      ++document->lineNumber;
      if (document->skipLines != 0) --document->skipLines;
    }
    // The LF of a CR LF pair whose CR ended the previous (long) line.
    if (document->pendingCr && document->buffer[document->bufferIndex] == '\n') ++document->bufferIndex;
    document->pendingCr = false;
    document->lineEnded = false;

    const char* start = document->buffer + document->bufferIndex;
    std::int32_t available = document->bufferLength - document->bufferIndex;
    std::int32_t i = 0;
    bool ended = false;
    bool ctrlZ = false;
    bool heldCr = false;
    while (i < available) {
      char c = start[i];
      if (c == '\n') {
        ++i;
        ended = true;
        break;
      }
      if (c == '\r') {
        if (i + 1 < available) {
          i += start[i + 1] == '\n' ? 2 : 1;
          ended = true;
        } else if (closed || available >= kLongLine) {
          ++i;
          ended = true;
          if (!closed) document->pendingCr = true;
        } else {
          // Wait for the next byte: it may be the LF of this CR.
          heldCr = true;
        }
        break;
      }
      if (c == kCtrlZ) ctrlZ = true;
      ++i;
    }
    if (!ended) {
      if (heldCr || available < kLongLine) {
        document->lineLength = 0;
        return 0;
      }
      i = available;
    }
    document->line = start;
    document->lineLength = static_cast<std::uint32_t>(i);
    document->bufferIndex += i;
    document->lineEnded = ended || ctrlZ;
    if (document->skipLines != 0) {
      document->line = nullptr;
      continue;
    }
    if (DscBeginsWith(start, document->lineLength, "%%") && !trackBlocks(document)) {
      document->line = nullptr;
      document->lineLength = 0;
      document->lastCommentId = kDscIdStopped;
      return 0;
    }
    return document->lineLength;
  }
}

}  // namespace pdffilter
