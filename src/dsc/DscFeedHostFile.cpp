#include "dsc/DscFeedHostFile.h"

#include <cstring>
#include <limits>

#include "dsc/DscFinish.h"
#include "dsc/DscScan.h"

namespace pdffilter {

namespace {

// A host read of up to count bytes; a negative result or one beyond the
// request is a failure.
bool readHost(HostFile file, void* buffer, std::int32_t count, std::int32_t* got) {
  std::int32_t n = HostFileRead(file, buffer, count);
  if (n < 0 || n > count) return false;
  *got = n;
  return true;
}

// An empty line of a file that ends its lines with CR alone would end the
// header: its second CR becomes "%" (pairs inside the block only).
void rewriteDoubleCr(unsigned char* block, std::int32_t count) {
  for (std::int32_t i = 0; i + 1 < count; ++i) {
    if (block[i] == '\r' && block[i + 1] == '\r') block[i + 1] = '%';
  }
}

// The header left a value to the trailer that the feed did not reach.
bool deferredUnset(const DscDocument* document) {
  return (document->pagesDeferred && document->pagesDeclared == 0) ||
         (document->bboxDeferred && document->bbox == nullptr);
}

// A page that is no EPS picture and whose header says nothing of its size:
// the feed goes on past the header for the defaults, the setup and the
// first page's comments.
bool needsPageGeometry(const DscDocument* document) {
  return document->isDsc && !document->isEps && document->bbox == nullptr && !document->bboxDeferred &&
         document->mediaCount == 0 && document->defaultMedia == nullptr;
}

// Where the text ends: the end of a binary EPS file's PostScript part, or
// the end of the file.  False when the host does not know the length.
bool textEnd(HostFile file, bool binary, std::uint32_t start, std::uint32_t* end) {
  std::uint32_t psLength = 0;
  if (binary) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    std::int32_t got = 0;
    if (HostFileSeek(file, 8, kSeekStart) != 8 || !readHost(file, bytes, 4, &got) || got != 4) return false;
    psLength = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
               static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  }
  std::int32_t length = HostFileSeek(file, 0, kSeekEnd);
  if (length < 0 || length == kUnknownLength || static_cast<std::uint32_t>(length) < start) return false;
  *end = static_cast<std::uint32_t>(length);
  if (binary && psLength < *end - start) *end = start + psLength;
  return true;
}

// The start of the last "%%Trailer" line in the tail, or -1.  A line that
// starts the tail counts only when the tail starts the text.  A trailer
// followed by the end of a nested document is that document's, not ours.
std::int32_t lastTrailerLine(const unsigned char* tail, std::int32_t count, bool wholeText) {
  static constexpr char kTrailer[] = "%%Trailer";
  static constexpr char kEndDocument[] = "%%EndDocument";
  constexpr std::int32_t kTrailerLength = sizeof kTrailer - 1;
  constexpr std::int32_t kEndDocumentLength = sizeof kEndDocument - 1;
  auto lineStartAt = [&](std::int32_t i) { return i == 0 ? wholeText : tail[i - 1] == '\n' || tail[i - 1] == '\r'; };
  for (std::int32_t i = count - kTrailerLength; i >= 0; --i) {
    if (tail[i] != '%' || !lineStartAt(i) || std::memcmp(tail + i, kTrailer, kTrailerLength) != 0) continue;
    for (std::int32_t j = i + kTrailerLength; j + kEndDocumentLength <= count; ++j) {
      if (tail[j] == '%' && lineStartAt(j) && std::memcmp(tail + j, kEndDocument, kEndDocumentLength) == 0) return -1;
    }
    return i;
  }
  return -1;
}

// Reads the last kDscTrailerReadSize bytes of the text and scans the
// trailer in them.  A tail that cannot be read or holds no trailer leaves
// the document as it was; only the parser's own failure is reported.
std::int32_t scanTrailerFromEnd(HostFile file, bool binary, std::uint32_t start, DscDocument* document) {
  std::uint32_t end = 0;
  if (!textEnd(file, binary, start, &end) || end == start) return 0;
  std::uint32_t from = end - start > kDscTrailerReadSize ? end - kDscTrailerReadSize : start;
  if (HostFileSeek(file, static_cast<std::int32_t>(from), kSeekStart) != static_cast<std::int32_t>(from)) return 0;
  unsigned char tail[kDscTrailerReadSize];
  const auto wanted = static_cast<std::int32_t>(end - from);
  std::int32_t count = 0;
  while (count < wanted) {
    std::int32_t got = 0;
    if (!readHost(file, tail + count, wanted - count, &got)) return 0;
    if (got == 0) break;
    count += got;
  }
  rewriteDoubleCr(tail, count);
  std::int32_t at = lastTrailerLine(tail, count, from == start);
  if (at < 0) return 0;
  std::int32_t result = DscScanTrailer(document, tail + at, static_cast<std::uint32_t>(count - at),
                                       from - start + static_cast<std::uint32_t>(at));
  // A last line without its line end is read all the same.
  if (result >= 0 && tail[count - 1] != '\n' && tail[count - 1] != '\r') result = DscScan(document, "\n", 1);
  return result;
}

}  // namespace

Result DscFeedHostFile(HostFile file, std::int32_t optionFlags, DscDocument** document, std::int32_t pageWanted) {
  if (document == nullptr) return kReadFailed;
  *document = nullptr;
  unsigned char signature[4] = {0, 0, 0, 0};
  std::int32_t got = 0;
  HostFileSeek(file, 0, kSeekStart);
  if (!readHost(file, signature, 4, &got)) return kReadFailed;

  // Where the PostScript text starts; none when a binary header points
  // nowhere sensible, in which case nothing is fed.
  bool feed = true;
  bool binary = got == 4 && isDscBinarySignature(signature);
  std::uint32_t start = 0;
  if (binary) {
    unsigned char offset[4] = {0, 0, 0, 0};
    if (!readHost(file, offset, 4, &got)) return kReadFailed;
    start = static_cast<std::uint32_t>(offset[0]) | static_cast<std::uint32_t>(offset[1]) << 8 |
            static_cast<std::uint32_t>(offset[2]) << 16 | static_cast<std::uint32_t>(offset[3]) << 24;
    feed = got == 4 && start >= kDscBinaryHeaderSize &&
           start <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  }
  if (feed && HostFileSeek(file, static_cast<std::int32_t>(start), kSeekStart) < 0) return kReadFailed;

  DscDocument* parsed = DscNew(nullptr);
  if (parsed == nullptr) return kOutOfMemory;
  bool stopped = false;
  for (int block = 0; feed && block < kDscFeedBlocks; ++block) {
    unsigned char bytes[kDscFeedBlockSize];
    if (!readHost(file, bytes, kDscFeedBlockSize, &got)) {
      DscFree(parsed);
      return kReadFailed;
    }
    rewriteDoubleCr(bytes, got);
    std::int32_t result = DscScan(parsed, bytes, static_cast<std::uint32_t>(got));
    if (result < 0) {
      DscFree(parsed);
      return kDscFailed;
    }
    stopped = result == kDscIdStopped;
    if ((stopped && optionFlags == 0 && !needsPageGeometry(parsed)) || got == 0) break;
  }
  // The pages of a document may declare their own medium, box and
  // orientation: for a page asked for, the feed goes on to the start of the
  // page after it, within a bound.
  if (feed && pageWanted > 0 && got != 0 && parsed->isDsc && !parsed->epsVersionLine) {
    std::uint32_t fed = kDscFeedBlocks * kDscFeedBlockSize;
    while (parsed->pageCount <= static_cast<std::uint32_t>(pageWanted) && fed < kDscPageFeedLimit) {
      unsigned char bytes[kDscPageFeedBlockSize];
      if (!readHost(file, bytes, kDscPageFeedBlockSize, &got)) {
        DscFree(parsed);
        return kReadFailed;
      }
      rewriteDoubleCr(bytes, got);
      if (DscScan(parsed, bytes, static_cast<std::uint32_t>(got)) < 0) {
        DscFree(parsed);
        return kDscFailed;
      }
      if (got == 0) break;
      fed += static_cast<std::uint32_t>(got);
    }
    // The fix-ups stay as the header's feed left them.
    if (stopped) parsed->lastCommentId = kDscIdStopped;
  }
  if (feed && parsed->isDsc && deferredUnset(parsed)) {
    if (scanTrailerFromEnd(file, binary, start, parsed) < 0) {
      DscFree(parsed);
      return kDscFailed;
    }
    // The fix-ups stay skipped after a stopped feed, as without the trailer.
    if (stopped) parsed->lastCommentId = kDscIdStopped;
    // A value left to a trailer that the host's positions cannot reach (a
    // file past 2 GiB) is not guessed.
    if (deferredUnset(parsed) && HostFileSeek(file, 0, kSeekEnd) < 0) {
      DscFree(parsed);
      return kFileTooLarge;
    }
  }
  if (DscFinish(parsed) < 0) {
    DscFree(parsed);
    return kDscFailed;
  }
  *document = parsed;
  return kSuccess;
}

void DscRelease(DscDocument* document) { DscFree(document); }

}  // namespace pdffilter
