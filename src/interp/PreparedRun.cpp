#include "interp/PreparedRun.h"

#include <cstring>

#include "base/Result.h"
#include "interp/ThreadState.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

// The interpreter's permit list takes a file name as a pattern: a name
// holding one of these would permit reading every file it matches.  The
// library of today matches "*" alone; "?" and "[" are pattern characters
// of the common dialects, so such names are not trusted to stay literal.
bool holdsPatternCharacter(const char* path) { return std::strpbrk(path, "*?[") != nullptr; }

}  // namespace

void PreparedRun::removeCopy() {
  if (spooled) {
    removeSpooledCopy(pathText);
    spooled = false;
  }
}

Result prepareRun(RenderRequest& request, RunKind kind, PreparedRun* run) {
  run->api = getThreadState()->interpreter;
  // The fallback record has no interpreter record to run with.
  if (run->api == nullptr) return kOutOfMemory;
  run->api->sinkResult = 1;

  run->page = request.page < 1 ? 1 : request.page;

  const char16_t* fileName = request.fileName;
  if (fileName == nullptr) return kNoFileName;
  if (kind == RunKind::Pdf) request.results.fixedMediaSet = true;

  char resourceFolder[kPathTextSize] = {};
  bool haveResourceFolder = false;
  if (GetResourceFolderFn ask = request.getResourceFolder) {
    char16_t wide[kPathTextSize] = {};
    if (ask(wide, static_cast<std::int32_t>(kPathTextSize)) == 1 && wide[0] != 0) {
      wide[kPathTextSize - 1] = 0;
      Result converted = toBytePath(wide, resourceFolder);
      if (converted < 1) return converted;
      haveResourceFolder = true;
    }
  }

  Result spooledResult = spoolInput(fileName, kNoHostFile, run->pathText, SpoolFrom::FileName, &run->spooled);
  if (spooledResult < 1) return spooledResult;
  // Such a name is rendered through a copy under a name of the module's
  // own, so that exactly that one file is permitted.
  if (!run->spooled && holdsPatternCharacter(run->pathText)) {
    Result copied = copyToTemporaryFile(fileName, run->pathText, &run->spooled);
    if (copied < 1) return copied;
  }

  if (!interpreterFileName(run->pathText, run->fileName, sizeof run->fileName) ||
      !escapeForString(run->fileName, run->escapedName, sizeof run->escapedName)) {
    return kFailure;
  }
  if (haveResourceFolder) buildIncludePath(resourceFolder, run->includePath);
  return kSuccess;
}

}  // namespace pdffilter
