#pragma once

// The record that the DSC parser fills from the structuring comments of a
// PostScript or EPS file, and the services every section handler uses.
#include <cstddef>
#include <cstdint>

#include "dsc/DscScanState.h"
#include "dsc/DscTypes.h"

namespace pdffilter {

struct DscDocument;

using DscAllocateHook = void* (*)(std::size_t size, void* memoryData);
using DscReleaseHook = void (*)(void* block, void* memoryData);
using DscMessageSink = void (*)(void* callerData, const char* text);
// Returns 0, 1 or 2 (2 stops the parse); see the query codes below.
using DscPolicy = std::int32_t (*)(void* callerData, DscDocument* document, std::int32_t code, const char* text,
                                   std::uint32_t length);

constexpr std::uint32_t kDscBufferSize = 8192;
constexpr std::uint32_t kDscLastKeywordSize = 256;
constexpr std::uint32_t kDscInitialPages = 128;
constexpr std::uint32_t kDscPoolChunkSize = 4096;

// One block of the document's string pool; chunks form a singly linked list.
struct DscPoolChunk {
  DscPoolChunk* next;
  std::uint32_t used;
  char data[kDscPoolChunkSize];
};

// What a section handler, or a reader of a value on the current line, made
// of the line.
enum DscLineResult : std::int32_t {
  kDscLineDone = 0,
  kDscStop = 1,            // the parse ends
  kDscDispatchAgain = 10,  // the state changed: the line goes to the next handler
  kDscNoMemory = -1,
};

// Query codes put to the policy hook.
constexpr std::int32_t kDscQueryBadBBox = 0;
constexpr std::int32_t kDscQueryPageInTrailer = 3;
constexpr std::int32_t kDscQueryPageOrdinal = 4;
constexpr std::int32_t kDscQueryPagesWrong = 5;
constexpr std::int32_t kDscQueryEpsNoBBox = 6;
constexpr std::int32_t kDscQueryEpsPages = 7;
constexpr std::int32_t kDscQueryNoDefaultMedia = 8;
constexpr std::int32_t kDscQueryAtendNoParens = 9;
constexpr std::int32_t kDscQueryRepeated = 10;
constexpr std::int32_t kDscQueryTrailerRepeats = 11;
constexpr std::int32_t kDscQueryOpenBlock = 12;
constexpr std::int32_t kDscQueryMissingNumber = 15;

// Comment identifiers kept in lastCommentId.
constexpr std::int32_t kDscIdNone = 0;
constexpr std::int32_t kDscIdStopped = 1;
constexpr std::int32_t kDscIdUnknown = 100;
constexpr std::int32_t kDscIdVersion = 200;

struct DscDocument {
  bool isDsc;
  bool hasCtrlD;
  bool hasPjl;
  bool isEps;
  bool isPdf;
  const char* versionLine;
  std::int32_t languageLevel;
  std::int32_t documentData;  // 1 Clean7Bit, 2 Clean8Bit, 3 Binary
  std::uint32_t commentsBegin;
  std::uint32_t commentsEnd;
  std::uint32_t previewBegin;
  std::uint32_t previewEnd;
  std::uint32_t defaultsBegin;
  std::uint32_t defaultsEnd;
  std::uint32_t prologBegin;
  std::uint32_t prologEnd;
  std::uint32_t setupBegin;
  std::uint32_t setupEnd;
  std::uint32_t trailerBegin;
  std::uint32_t trailerEnd;
  DscPage* pages;
  std::uint32_t pageCount;
  std::uint32_t pagesDeclared;
  std::int32_t pageOrder;    // 1 ascending, 2 descending, 3 special
  std::int32_t orientation;  // 1 portrait, 2 landscape
  DscMatrix* viewingOrientation;
  std::uint32_t mediaCount;
  DscMedia** media;
  const DscMedia* defaultMedia;  // into media or the built-in paper table
  DscBBox* bbox;
  DscBBox* defaultPageBBox;
  DscBinaryHeader* binaryHeader;
  const char* title;
  const char* creator;
  const char* creationDate;
  const char* forName;
  const std::int32_t* severities;
  void* callerData;
  std::int32_t lastCommentId;
  ScanState scanState;
  std::uint32_t binaryEnd;
  std::uint32_t pageCapacity;
  std::int32_t nestedDocuments;
  std::int32_t skipBytes;
  std::int32_t skipLines;
  bool skippingPjl;
  std::int32_t fontDepth;
  std::int32_t featureDepth;
  std::int32_t resourceDepth;
  std::int32_t procSetDepth;
  char buffer[kDscBufferSize];
  std::int32_t bufferLength;
  std::int32_t bufferIndex;
  std::uint32_t bufferOffset;
  bool closed;
  const char* line;
  std::uint32_t lineLength;
  bool lineEnded;
  bool pendingCr;
  std::uint32_t lineNumber;
  bool longLineReported;
  DscPoolChunk* poolFirst;
  DscPoolChunk* poolLast;
  char lastKeyword[kDscLastKeywordSize];
  DscAllocateHook allocate;
  DscReleaseHook release;
  void* memoryData;
  DscMessageSink messageSink;
  DscPolicy policy;
  // Entries allocated in media.
  std::uint32_t mediaCapacity;
  // The first line names an EPS version, whatever the fix-ups made of isEps.
  bool epsVersionLine;
  // The header deferred "%%Pages:" or the document box to the trailer.
  bool pagesDeferred;
  bool bboxDeferred;
  // The header's box as written, in fractions of points, beside the rounded
  // one in bbox: that of "%%HiResBoundingBox:", or of the "%%BoundingBox:"
  // that bbox holds; absent when a later comment gave bbox another origin.
  DscRealBBox* fineBBox;
};

// A new document, or nothing when memory runs out.  The memory hooks, when
// given, serve every allocation of the document, the record included.
DscDocument* DscNew(void* callerData);
DscDocument* DscNewWithMemory(void* callerData, DscAllocateHook allocate, DscReleaseHook release, void* memoryData);
// Releases everything the document owns and the record; nothing is ignored.
void DscFree(DscDocument* document);

void* DscAllocate(DscDocument* document, std::size_t size);
void DscReleaseBlock(DscDocument* document, void* block);

// Pool copies, NUL-terminated; nothing when memory runs out or the text is
// 4096 bytes or longer.
const char* DscStore(DscDocument* document, const char* bytes, std::uint32_t count);
// Blanks at the start skipped, cut at the first CR or LF.
const char* DscStoreTrimmed(DscDocument* document, const char* bytes, std::uint32_t count);

void DscMessage(DscDocument* document, const char* text);
void DscReportUnknown(DscDocument* document);
// The policy's answer; 1 without a policy.
std::int32_t DscQuery(DscDocument* document, std::int32_t code, const char* text, std::uint32_t length);

// Offsets of the current line in the input.
std::uint32_t DscLineStart(const DscDocument* document);
std::uint32_t DscLineEnd(const DscDocument* document);

}  // namespace pdffilter
