/*
 * Creates, resets and frees the document record, and gives the section handlers memory, kept
 * strings, messages, policy queries and the offsets of the current line. Blocks are taken and
 * returned through the document's hooks, or through malloc and free without them. Strings go into
 * a chain of fixed-size chunks that are released together with the document, so a single string is
 * not freed by itself.
 */
#include "dsc/DscDocument.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pdffilter {

namespace {

// Severity of each query code.
constexpr std::int32_t kSeverities[16] = {1, 1, 1, 2, 2, 2, 2, 2, 1, 1, 0, 0, 1, 0, 0, 1};

constexpr std::uint32_t kUnknownEcho = 254;

// Inner blocks go before the array that holds their pointers. defaultMedia is left out because it
// points into media or the built-in table. The fields keep stale pointers afterwards, which
// resetDocument clears.
void releaseOwned(DscDocument* document) {
  for (std::uint32_t i = 0; i < document->pageCount && document->pages != nullptr; ++i) {
    DscReleaseBlock(document, document->pages[i].bbox);
    DscReleaseBlock(document, document->pages[i].viewingOrientation);
  }
  DscReleaseBlock(document, document->pages);
  DscReleaseBlock(document, document->viewingOrientation);
  for (std::uint32_t i = 0; i < document->mediaCount && document->media != nullptr; ++i) {
    if (document->media[i] != nullptr) DscReleaseBlock(document, document->media[i]->mediaBox);
    DscReleaseBlock(document, document->media[i]);
  }
  DscReleaseBlock(document, document->media);
  DscReleaseBlock(document, document->bbox);
  DscReleaseBlock(document, document->defaultPageBBox);
  DscReleaseBlock(document, document->fineBBox);
  DscReleaseBlock(document, document->binaryHeader);
  DscPoolChunk* chunk = document->poolFirst;
  while (chunk != nullptr) {
    DscPoolChunk* next = chunk->next;
    DscReleaseBlock(document, chunk);
    chunk = next;
  }
}

// Releases what the document owns and returns every field to its starting
// value; the caller data, the hooks and the sink survive.
void resetDocument(DscDocument* document) {
  // Has to come before the memset, which wipes both the pointers to release and the hook that
  // releases them.
  releaseOwned(document);
  void* callerData = document->callerData;
  DscAllocateHook allocate = document->allocate;
  DscReleaseHook release = document->release;
  void* memoryData = document->memoryData;
  DscMessageSink sink = document->messageSink;
  DscPolicy policy = document->policy;
  std::memset(static_cast<void*>(document), 0, sizeof *document);
  document->callerData = callerData;
  document->allocate = allocate;
  document->release = release;
  document->memoryData = memoryData;
  document->messageSink = sink;
  document->policy = policy;
  document->scanState = ScanState::Type;
  document->lineNumber = 1;
  document->severities = kSeverities;
}

DscPoolChunk* newChunk(DscDocument* document) {
  auto* chunk = static_cast<DscPoolChunk*>(DscAllocate(document, sizeof(DscPoolChunk)));
  if (chunk == nullptr) return nullptr;
  chunk->next = nullptr;
  chunk->used = 0;
  return chunk;
}

}  // namespace

void* DscAllocate(DscDocument* document, std::size_t size) {
  if (document->allocate != nullptr) return document->allocate(size, document->memoryData);
  return std::malloc(size);
}

void DscReleaseBlock(DscDocument* document, void* block) {
  if (block == nullptr) return;
  if (document->release != nullptr) {
    document->release(block, document->memoryData);
  } else {
    std::free(block);
  }
}

DscDocument* DscNew(void* callerData) { return DscNewWithMemory(callerData, nullptr, nullptr, nullptr); }

// The two hooks are tested separately, so they must come as a pair: with an allocate hook alone,
// its blocks would go to free.
DscDocument* DscNewWithMemory(void* callerData, DscAllocateHook allocate, DscReleaseHook release, void* memoryData) {
  void* block = allocate != nullptr ? allocate(sizeof(DscDocument), memoryData) : std::malloc(sizeof(DscDocument));
  if (block == nullptr) return nullptr;
  // resetDocument releases whatever the fields point to, so the raw block must be zeroed first.
  std::memset(block, 0, sizeof(DscDocument));
  auto* document = static_cast<DscDocument*>(block);
  document->callerData = callerData;
  document->allocate = allocate;
  document->release = release;
  document->memoryData = memoryData;
  resetDocument(document);
  document->poolFirst = newChunk(document);
  document->poolLast = document->poolFirst;
  document->pages = static_cast<DscPage*>(DscAllocate(document, kDscInitialPages * sizeof(DscPage)));
  // Both allocations are checked together: DscFree copes with either one missing, since null
  // blocks are skipped.
  if (document->poolFirst == nullptr || document->pages == nullptr) {
    DscFree(document);
    return nullptr;
  }
  std::memset(static_cast<void*>(document->pages), 0, kDscInitialPages * sizeof(DscPage));
  document->pageCapacity = kDscInitialPages;
  return document;
}

void DscFree(DscDocument* document) {
  if (document == nullptr) return;
  // Empties the record but keeps release and memoryData, which the next line needs to return the
  // record itself.
  resetDocument(document);
  DscReleaseBlock(document, document);
}

const char* DscStore(DscDocument* document, const char* bytes, std::uint32_t count) {
  // A chunk holds at most 4095 bytes of text and the NUL; longer text is refused without a
  // message.
  if (count >= kDscPoolChunkSize) return nullptr;
  DscPoolChunk* chunk = document->poolLast;
  // The text and its NUL must fit in one chunk. With used at 4000, 96 bytes are left: a count of
  // 95 fits, while a count of 96 opens a new chunk and the rest of the old one stays unused.
  if (chunk == nullptr || kDscPoolChunkSize - chunk->used < count + 1) {
    DscPoolChunk* fresh = newChunk(document);
    if (fresh == nullptr) {
      DscMessage(document, "Out of memory\n");
      return nullptr;
    }
    if (chunk != nullptr) {
      chunk->next = fresh;
    } else {
      document->poolFirst = fresh;
    }
    document->poolLast = fresh;
    chunk = fresh;
  }
  // Chunks are not moved or resized, so the pointer stays valid until the document is reset or
  // freed.
  char* copy = chunk->data + chunk->used;
  if (count > 0) std::memcpy(copy, bytes, count);
  copy[count] = 0;
  chunk->used += count + 1;
  return copy;
}

// Blanks before the line end stay: "  Plan \r\n" gives start 2 and end 7 and is stored as "Plan ".
const char* DscStoreTrimmed(DscDocument* document, const char* bytes, std::uint32_t count) {
  std::uint32_t start = 0;
  while (start < count && (bytes[start] == ' ' || bytes[start] == '\t')) ++start;
  std::uint32_t end = start;
  while (end < count && bytes[end] != '\r' && bytes[end] != '\n') ++end;
  return DscStore(document, bytes + start, end - start);
}

void DscMessage(DscDocument* document, const char* text) {
  if (document->messageSink != nullptr) document->messageSink(document->callerData, text);
}

void DscReportUnknown(DscDocument* document) {
  if (document->messageSink == nullptr) return;
  char heading[96];
  std::snprintf(heading, sizeof heading, "Unknown in %s section at line %d:\n  ", DscSectionName(document->scanState),
                static_cast<int>(document->lineNumber));
  DscMessage(document, heading);
  char echo[kUnknownEcho + 1];
  std::uint32_t length = document->line != nullptr ? document->lineLength : 0;
  // Longer lines are cut: of 300 bytes, 254 are copied and the NUL goes to echo[254], the last
  // element.
  if (length > kUnknownEcho) length = kUnknownEcho;
  if (length > 0) std::memcpy(echo, document->line, length);
  echo[length] = 0;
  DscMessage(document, echo);
}

std::int32_t DscQuery(DscDocument* document, std::int32_t code, const char* text, std::uint32_t length) {
  if (document->policy == nullptr) return 1;
  return document->policy(document->callerData, document, code, text, length);
}

// Relies on bufferIndex standing just past the current line. With bufferOffset 8192, bufferIndex
// 120 and lineLength 20, the line starts at 8292 and ends at 8312.
std::uint32_t DscLineStart(const DscDocument* document) {
  return document->bufferOffset + static_cast<std::uint32_t>(document->bufferIndex) - document->lineLength;
}

std::uint32_t DscLineEnd(const DscDocument* document) {
  return document->bufferOffset + static_cast<std::uint32_t>(document->bufferIndex);
}

}  // namespace pdffilter
