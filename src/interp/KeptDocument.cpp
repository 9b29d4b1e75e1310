#include "interp/KeptDocument.h"

#include <cstdlib>
#include <cstring>

#include "base/InputSpooling.h"
#include "interp/InterpreterApi.h"
#include "interp/InterpreterInstance.h"
#include "interp/ThreadState.h"

namespace pdffilter {

namespace {

// The records that keep a document, so that an unloading module can let go
// of every thread's.  A record is only ever changed by its own thread, but
// threads join and leave the list at any time.
InterpreterApi* keepers = nullptr;
platform::ShortLock keepersLock;

void joinKeepers(InterpreterApi* api) {
  platform::ShortLockHold hold(keepersLock);
  api->nextKeeper = keepers;
  keepers = api;
}

void leaveKeepers(InterpreterApi* api) {
  platform::ShortLockHold hold(keepersLock);
  for (InterpreterApi** link = &keepers; *link != nullptr; link = &(*link)->nextKeeper) {
    if (*link == api) {
      *link = api->nextKeeper;
      break;
    }
  }
  api->nextKeeper = nullptr;
}

bool sameName(const char16_t* a, const char16_t* b) {
  std::size_t i = 0;
  for (; i < kPathTextSize && a[i] == b[i]; ++i) {
    if (a[i] == 0) return true;
  }
  return false;
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void letGoCall(void* context) { letGoOfKeptDocument(static_cast<InterpreterApi*>(context)); }

}  // namespace

bool joinArguments(int argc, char** argv, const char* const* leftOut, char* out, std::size_t size,
                   std::size_t* length) {
  std::size_t used = 0;
  for (int i = 0; i < argc; ++i) {
    bool skipped = false;
    for (const char* const* prefix = leftOut; prefix != nullptr && *prefix != nullptr; ++prefix) {
      skipped = skipped || startsWith(argv[i], *prefix);
    }
    if (skipped) continue;
    const std::size_t n = std::strlen(argv[i]);
    if (n + 1 > size - used) return false;
    std::memcpy(out + used, argv[i], n);
    used += n;
    out[used++] = '\n';
  }
  *length = used;
  return true;
}

bool keptDocumentServes(const InterpreterApi* api, const char16_t* hostName, const char* pathText,
                        const char* arguments, std::size_t length) {
  const KeptDocument* kept = api->kept;
  if (kept == nullptr || api->instanceActive == 0 || hostName == nullptr) return false;
  if (kept->argumentsLength != length || std::memcmp(kept->arguments, arguments, length) != 0) return false;
  if (!sameName(kept->hostName, hostName) || std::strcmp(kept->pathText, pathText) != 0) return false;
  platform::FileIdentity now;
  return platform::fileIdentity(pathText, &now) && now == kept->identity;
}

bool keepDocument(InterpreterApi* api, const char16_t* hostName, const char* pathText, const char* copyPath,
                  std::int32_t pageCount, const char* arguments, std::size_t length) {
  if (api->kept != nullptr || hostName == nullptr || length > 0xFFFFFFu) return false;
  std::size_t nameLength = 0;
  while (nameLength < kPathTextSize && hostName[nameLength] != 0) ++nameLength;
  if (nameLength == kPathTextSize || std::strlen(pathText) >= kPathTextSize || std::strlen(copyPath) >= kPathTextSize) {
    return false;
  }
  platform::FileIdentity identity;
  if (!platform::fileIdentity(pathText, &identity)) return false;
  auto* kept = static_cast<KeptDocument*>(std::calloc(1, sizeof(KeptDocument) + length));
  if (kept == nullptr) return false;
  std::memcpy(kept->hostName, hostName, nameLength * sizeof(char16_t));
  std::strcpy(kept->pathText, pathText);
  std::strcpy(kept->copyPath, copyPath);
  kept->identity = identity;
  kept->pageCount = pageCount;
  kept->argumentsLength = static_cast<std::uint32_t>(length);
  std::memcpy(kept->arguments, arguments, length);
  api->kept = kept;
  joinKeepers(api);
  return true;
}

void letGoOfKeptDocument(InterpreterApi* api) {
  if (api == nullptr) return;
  if (api->instanceActive != 0) stopInterpreter(api);
  KeptDocument* kept = api->kept;
  if (kept == nullptr) return;
  leaveKeepers(api);
  api->kept = nullptr;
  // The interpreter has closed the copy with its instance.
  removeSpooledCopy(kept->copyPath);
  std::free(kept);
}

void letGoOfKeptFile(const char16_t* hostName) {
  if (hostName == nullptr) return;
  InterpreterApi* api = getThreadState()->interpreter;
  if (api != nullptr && api->kept != nullptr && sameName(api->kept->hostName, hostName)) letGoOfKeptDocument(api);
}

void letGoOfEveryKeptDocument() {
  for (;;) {
    InterpreterApi* api = nullptr;
    {
      platform::ShortLockHold hold(keepersLock);
      api = keepers;
    }
    if (api == nullptr) return;
    // Another thread's instance: what its callbacks free goes to its record.
    withInterpreterRecord(api, letGoCall, api);
  }
}

}  // namespace pdffilter
