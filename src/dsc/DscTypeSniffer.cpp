/*
 * Works out from the first bytes what kind of input this is and brings the cursor to where line
 * reading can begin. DscSniffType can be called again as data arrives: a signature that is still
 * incomplete stays unconsumed, while prefixes already passed are remembered in the document by
 * skippingPjl and binaryHeader. For input that is not a PDF the verdict comes from
 * readVersionLine, which moves the state to Comments and tells DSC from other text.
 */
#include "dsc/DscTypeSniffer.h"

#include <cstring>
#include <limits>

#include "dsc/DscLineReader.h"
#include "dsc/DscLineText.h"

namespace pdffilter {

namespace {

constexpr char kCtrlD = 4;
constexpr char kEscape = 27;
constexpr char kUniversalExit[] = "\x1b%-12345X";

std::int32_t available(const DscDocument* document) { return document->bufferLength - document->bufferIndex; }
// Unsigned, because plain char may be signed and a byte such as 0xC5 would then compare as
// negative against the signature.
const unsigned char* cursor(const DscDocument* document) {
  return reinterpret_cast<const unsigned char*>(document->buffer + document->bufferIndex);
}

// The bytes are widened before the shift, since 128 or more shifted by 24 would overflow int. The
// bytes 1E 00 00 00 give 30.
std::uint32_t little32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool isLineEnd(unsigned char c) { return c == '\r' || c == '\n'; }

// Skips one PJL command line; true when the PostScript text follows.
bool skipPjlLine(DscDocument* document) {
  while (available(document) > 0 && !isLineEnd(*cursor(document))) ++document->bufferIndex;
  // A run of line ends is reduced to its last one, so the byte after it starts the next text: on
  // CR LF LF the cursor moves ahead two.
  while (available(document) >= 2 && isLineEnd(cursor(document)[0]) && isLineEnd(cursor(document)[1])) {
    ++document->bufferIndex;
  }
  // The byte after the line end decides. Until it is there the cursor stays on the line end, and
  // the next call resumes from that point.
  if (available(document) < 2) return false;
  bool textFollows = cursor(document)[1] == '%';
  ++document->bufferIndex;
  if (textFollows) document->skippingPjl = false;
  return textFollows;
}

// Reads the binary EPS header at the cursor (30 bytes are buffered).
bool readBinaryHeader(DscDocument* document) {
  const unsigned char* bytes = cursor(document);
  auto* header = static_cast<DscBinaryHeader*>(DscAllocate(document, sizeof(DscBinaryHeader)));
  if (header == nullptr) return false;
  header->psBegin = little32(bytes + 4);
  header->psLength = little32(bytes + 8);
  header->wmfBegin = little32(bytes + 12);
  header->wmfLength = little32(bytes + 16);
  header->tiffBegin = little32(bytes + 20);
  header->tiffLength = little32(bytes + 24);
  header->checksum = static_cast<std::uint32_t>(bytes[28]) | static_cast<std::uint32_t>(bytes[29]) << 8;
  document->binaryHeader = header;
  // An end beyond 4 GiB is no end at all.
  std::uint64_t end = static_cast<std::uint64_t>(header->psBegin) + header->psLength;
  document->binaryEnd = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(end);
  // Lines are counted from the start of the PostScript part, not of the binary file.
  document->lineNumber = 0;
  document->bufferIndex += kDscBinaryHeaderSize;
  // The PostScript part cannot start inside the header: it is then read from
  // the byte after the header.
  std::uint32_t skip = header->psBegin > kDscBinaryHeaderSize ? header->psBegin - kDscBinaryHeaderSize : 0;
  document->skipBytes = skip > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
                            ? std::numeric_limits<std::int32_t>::max()
                            : static_cast<std::int32_t>(skip);
  return true;
}

std::int32_t readVersionLine(DscDocument* document) {
  std::uint32_t length = DscReadLine(document);
  // The state is still Type here, so a later call tries the version line again once more bytes are
  // buffered.
  if (length == 0) return kDscNeedMoreData;
  const char* line = document->line;
  document->versionLine = DscStoreTrimmed(document, line, length);
  // Set before the DSC test, so a file that turns out not to be DSC is not sniffed a second time.
  document->scanState = ScanState::Comments;
  if (!DscBeginsWith(line, length, "%!PS-Adobe")) return 1;
  document->isDsc = true;
  document->commentsBegin = DscLineStart(document);
  if (document->versionLine == nullptr) return -1;
  // "%!PS-Adobe-3.0" is 14 characters long. In "%!PS-Adobe-3.0 EPSF-3.0" the blank at 14 is passed
  // and "EPSF-" is found at 15.
  std::uint32_t at = 14;
  while (at < length && DscIsBlank(line[at])) ++at;
  if (at < length && DscBeginsWith(line + at, length - at, "EPSF-")) document->isEps = document->epsVersionLine = true;
  return kDscIdVersion;
}

}  // namespace

std::int32_t DscSniffType(DscDocument* document) {
  // Once the binary header is read, the bytes up to the PostScript part are
  // data to skip, not more signatures.
  if (document->binaryHeader != nullptr) return readVersionLine(document);
  // The universal exit is the one branch that goes round again, now with skippingPjl set.
  for (;;) {
    if (available(document) == 0) return kDscNeedMoreData;
    if (document->skippingPjl) {
      if (available(document) < 2) return kDscNeedMoreData;
      if (!skipPjlLine(document)) return kDscNeedMoreData;
    }
    if (available(document) == 0) return kDscNeedMoreData;
    if (*cursor(document) == kCtrlD) {
      ++document->bufferIndex;
      document->hasCtrlD = true;
      if (available(document) == 0) return kDscNeedMoreData;
    }
    // Fetched after the Ctrl-D step, which may have moved the cursor.
    const unsigned char* bytes = cursor(document);
    if (bytes[0] == static_cast<unsigned char>(kEscape)) {
      if (available(document) < 9) return kDscNeedMoreData;
      if (std::memcmp(bytes, kUniversalExit, 9) == 0) {
        document->bufferIndex += 9;
        document->skippingPjl = true;
        document->hasPjl = true;
        continue;
      }
    }
    if (bytes[0] == kDscBinarySignature[0]) {
      // One matching byte is enough to wait for four, and a full signature to wait for the whole
      // header, so nothing is consumed from a partial one.
      if (available(document) < 4) return kDscNeedMoreData;
      if (isDscBinarySignature(bytes)) {
        if (available(document) < kDscBinaryHeaderSize) return kDscNeedMoreData;
        if (!readBinaryHeader(document)) return -1;
        return readVersionLine(document);
      }
    }
    if (available(document) < 2) return kDscNeedMoreData;
    if (bytes[0] == '%' && bytes[1] == 'P') {
      if (available(document) < 5) return kDscNeedMoreData;
      if (std::memcmp(bytes, "%PDF-", 5) == 0) {
        document->isPdf = true;
        document->scanState = ScanState::Comments;
        return 0;
      }
    }
    return readVersionLine(document);
  }
}

}  // namespace pdffilter
