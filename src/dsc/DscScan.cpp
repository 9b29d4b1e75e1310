/*
 * Drives the line-by-line parse of a DSC document whose bytes arrive in pieces. DscScan copies the
 * caller's bytes into the document's buffer, has the file type settled while the state is Type,
 * then reads lines and hands them to the handler for the current scanState. Handlers can move that
 * state themselves, so one line may pass through several of them before it is finished. What must
 * survive between calls sits in the document. DscScanTrailer resets the reading position and
 * reuses the same loop for a trailer fetched separately.
 */
#include "dsc/DscScan.h"

#include <cstring>

#include "dsc/DscLineReader.h"
#include "dsc/DscLineText.h"
#include "dsc/DscSections.h"
#include "dsc/DscTypeSniffer.h"

namespace pdffilter {

namespace {

constexpr std::int32_t kCompactAbove = 4096;
// A line passes at most through every Pre state once; more is a loop.
constexpr int kMaxDispatches = 32;

DscLineResult dispatch(DscDocument* document) {
  switch (document->scanState) {
    case ScanState::Comments: return DscCommentsLine(document);
    case ScanState::PrePreview:
    case ScanState::Preview: return DscPreviewLine(document);
    case ScanState::PreDefaults:
    case ScanState::Defaults: return DscDefaultsLine(document);
    case ScanState::PreProlog:
    case ScanState::Prolog: return DscPrologLine(document);
    case ScanState::PreSetup:
    case ScanState::Setup: return DscSetupLine(document);
    case ScanState::PrePage:
    case ScanState::Page: return DscPageLine(document);
    case ScanState::PreTrailer:
    case ScanState::Trailer: return DscTrailerLine(document);
    case ScanState::Type:
    case ScanState::Eof: return kDscLineDone;
  }
  return kDscLineDone;
}

// Lines that belong to hidden data or to the comments that delimit it.
bool skippedUnseen(const DscDocument* document) {
  if (document->nestedDocuments != 0 || document->skipLines != 0) return true;
  const char* line = document->line;
  std::uint32_t length = document->lineLength;
  if (!DscBeginsWith(line, length, "%%")) return false;
  return DscBeginsWith(line, length, "%%BeginData:") || DscBeginsWith(line, length, "%%BeginBinary:") ||
         DscBeginsWith(line, length, "%%EndDocument") || DscBeginsWith(line, length, "%%EndData") ||
         DscBeginsWith(line, length, "%%EndBinary");
}

void takeBytes(DscDocument* document, const char** bytes, std::uint32_t* remaining) {
  if (document->bufferLength > kCompactAbove) {
    // With bufferLength 5000 and bufferIndex 4800, the 200 unread bytes move to the front and
    // bufferOffset grows by 4800, so bufferOffset plus bufferIndex still names the same input
    // position. memmove is needed because the two ranges can overlap.
    std::int32_t keep = document->bufferLength - document->bufferIndex;
    std::memmove(document->buffer, document->buffer + document->bufferIndex, static_cast<std::size_t>(keep));
    document->bufferOffset += static_cast<std::uint32_t>(document->bufferIndex);
    document->bufferLength = keep;
    document->bufferIndex = 0;
  }
  std::uint32_t room = kDscBufferSize - static_cast<std::uint32_t>(document->bufferLength);
  std::uint32_t n = *remaining < room ? *remaining : room;
  if (n > 0) std::memcpy(document->buffer + document->bufferLength, *bytes, n);
  document->bufferLength += static_cast<std::int32_t>(n);
  *bytes += n;
  *remaining -= n;
}

}  // namespace

std::int32_t DscScan(DscDocument* document, const void* data, std::uint32_t length) {
  if (document == nullptr || (data == nullptr && length > 0)) return -1;
  // Cleared first, so that the result speaks of this call and a stop in an earlier call does not
  // end the loop at once.
  document->lastCommentId = kDscIdNone;
  if (document->closed) return 0;
  // The closing call itself goes on to the buffered lines; from the next call on, the test above
  // answers 0.
  if (length == 0) document->closed = true;
  const char* bytes = static_cast<const char*>(data);
  std::uint32_t remaining = length;
  while (document->lastCommentId != kDscIdStopped) {
    if (remaining > 0) takeBytes(document, &bytes, &remaining);
    if (document->scanState == ScanState::Type) {
      std::int32_t sniffed = DscSniffType(document);
      if (sniffed == kDscNeedMoreData) {
        // Bytes the caller still holds are taken rather than dropped.
        bool room = document->bufferLength - document->bufferIndex < static_cast<std::int32_t>(kDscBufferSize);
        if (remaining > 0 && room) continue;
        return document->lastCommentId;
      }
      if (sniffed < 0) return -1;
      document->lastCommentId = sniffed;
      if (sniffed == kDscIdStopped) return kDscIdStopped;
    }
    while (DscReadLine(document) != 0) {
      if (document->lastCommentId == kDscIdStopped) break;
      // With psBegin 30 and psLength 1000, binaryEnd is 1030: a line ending there is still
      // handled, one ending later lies outside the PostScript part and ends the call.
      if (document->binaryHeader != nullptr && DscLineEnd(document) > document->binaryEnd) return 0;
      if (skippedUnseen(document)) continue;
      // Tested after skippedUnseen, so an "%%EndComments" inside a nested document does not stop
      // the scan.
      if (DscBeginsWith(document->line, document->lineLength, "%%EndComments")) {
        document->lastCommentId = kDscIdStopped;
        break;
      }
      DscLineResult result = dispatch(document);
      // The same line is dispatched again by the scanState the last handler left behind; after 32
      // repeats it is given up and the next line is read.
      for (int again = 0; result == kDscDispatchAgain && again < kMaxDispatches; ++again) result = dispatch(document);
      if (result == kDscStop) {
        document->lastCommentId = kDscIdStopped;
        break;
      }
      if (result == kDscNoMemory) return -1;
    }
    if (remaining == 0) break;
  }
  return document->lastCommentId;
}

std::int32_t DscScanTrailer(DscDocument* document, const void* data, std::uint32_t length, std::uint32_t offset) {
  // The type must have been settled by an earlier scan, because this call jumps straight to the
  // PreTrailer state and nothing would sniff the input afterwards.
  if (document == nullptr || document->scanState == ScanState::Type) return -1;
  // The input is opened again from the trailer on.
  document->closed = false;
  document->bufferLength = 0;
  document->bufferIndex = 0;
  // Taking over the caller's offset keeps recorded positions relative to the whole input, not to
  // the trailer bytes.
  document->bufferOffset = offset;
  document->line = nullptr;
  document->lineLength = 0;
  document->lineEnded = false;
  document->pendingCr = false;
  document->skipBytes = 0;
  document->skipLines = 0;
  document->nestedDocuments = 0;
  document->scanState = ScanState::PreTrailer;
  return DscScan(document, data, length);
}

}  // namespace pdffilter
