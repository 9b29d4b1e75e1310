#include "interp/RunSpec.h"

#include <cstdio>

#include "base/Result.h"
#include "interp/DisplayDevice.h"
#include "interp/InterpreterInstance.h"
#include "interp/KeptDocument.h"

namespace pdffilter {

namespace {

bool isTolerated(const RunSpec& spec, std::int32_t code) {
  for (int tolerated : spec.tolerated) {
    if (tolerated == code) return true;
  }
  return false;
}

// The display device delivers into the request's bitmap while the run
// lasts, and into nothing once it is over.
class DeliveryTarget {
 public:
  DeliveryTarget(InterpreterApi* api, const PageDelivery* delivery) : api_(api) { api_->delivery = delivery; }
  DeliveryTarget(const DeliveryTarget&) = delete;
  DeliveryTarget& operator=(const DeliveryTarget&) = delete;
  ~DeliveryTarget() { api_->delivery = nullptr; }

 private:
  InterpreterApi* api_;
};

// The interpreter's own PDF operators: the document is opened once per
// instance, then each run shows one page of it.
constexpr char kOpenText[] = "(%s) (r) file runpdfbegin process_trailer_attrs\n";
constexpr char kPageText[] = "%d pdfgetpage pdfshowpage\n";
// More than the arguments of any load take (an include path of three
// folder names, the fonts folder, a password); arguments that do not fit
// are run without keeping the document.
constexpr std::size_t kJoinedArgumentsSize = 4096;

// A copy of the module's own that the interpreter reads instead of the
// file, removed unless a kept document takes it over.
struct OwnCopy {
  OwnCopy() = default;
  OwnCopy(const OwnCopy&) = delete;
  OwnCopy& operator=(const OwnCopy&) = delete;
  ~OwnCopy() {
    if (made) removeSpooledCopy(path);
  }
  char path[kPathTextSize] = {};
  bool made = false;
};

Result startFailure(InterpreterApi* api, std::int32_t started) {
  letGoOfKeptDocument(api);
  return started == gserror::kVmError ? kOutOfMemory : kInterpreterRefused;
}

// The arguments of a PDF run as a kept document compares them; false when
// the run cannot be kept (a spooled copy is gone after the run).
bool keyOf(const RunSpec& spec, char* joined, std::size_t size, std::size_t* length) {
  return !spec.run->spooled &&
         joinArguments(spec.arguments->argc(), spec.arguments->argv(), spec.sizeArguments, joined, size, length);
}

Result runPdfPage(const RunSpec& spec, InterpreterApi* api) {
  PreparedRun* run = spec.run;
  ArgumentList* args = spec.arguments;
  char joined[kJoinedArgumentsSize];
  std::size_t length = 0;
  bool keepable = keyOf(spec, joined, sizeof joined, &length);
  const bool reuse = keepable && keptDocumentServes(api, spec.request->fileName, run->pathText, joined, length);
  if (!reuse) {
    letGoOfKeptDocument(api);
    const char* opened = run->fileName;
    const char* escaped = run->escapedName;
    OwnCopy copy;
#if defined(_WIN32)
    // The interpreter opens its files with no sharing for deletion: a
    // document it keeps open would stand in the way of the host's deleting,
    // renaming or replacing the file.  It reads a copy of its own instead.
    char copyName[kPathTextSize + 2];
    char copyEscaped[kEscapedPathSize];
    if (keepable) {
      keepable = copyToTemporaryFile(spec.request->fileName, copy.path, &copy.made) == kSuccess &&
                 interpreterFileName(copy.path, copyName, sizeof copyName) &&
                 escapeForString(copyName, copyEscaped, sizeof copyEscaped);
      if (keepable) {
        opened = copyName;
        escaped = copyEscaped;
      }
    }
#endif
    std::int32_t started = startInterpreter(api, args->argc(), args->argv(), opened);
    if (started != 0) return startFailure(api, started);
    char openText[kEscapedPathSize + sizeof kOpenText];
    std::snprintf(openText, sizeof openText, kOpenText, escaped);
    std::int32_t result = 0;
    if (!runStringGuarded(api, openText, &result)) {
      stopAfterFault(api);
      return kUnreadable;
    }
    // A document the interpreter cannot open shows no page.
    if (result != 0) {
      letGoOfKeptDocument(api);
      return kUnreadable;
    }
    if (keepable && keepDocument(api, spec.request->fileName, run->pathText, copy.made ? copy.path : "", spec.pageCount,
                                 joined, length)) {
      copy.made = false;
    } else {
      keepable = false;
    }
  }

  char pageText[sizeof kPageText + 16];
  std::snprintf(pageText, sizeof pageText, kPageText, run->page);
  std::int32_t result = 0;
  const bool normal = runStringGuarded(api, pageText, &result);
  run->removeCopy();
  if (!normal) {
    stopAfterFault(api);
    letGoOfKeptDocument(api);
    return kUnreadable;
  }
  const bool tolerated = isTolerated(spec, result);
  // After any error the interpreter's state is not what a new instance's
  // would be: the next run starts afresh.
  if (result != 0 || !keepable) letGoOfKeptDocument(api);
  if (result != 0 && !tolerated) return kUnreadable;
  if (tolerated) spec.request->results.toleratedError = true;
  // The image memory kept for the next image is not kept between runs.
  releaseSpareImage(api);
  // A page the interpreter could not show (a password refused, a page it
  // does not find) delivers nothing.
  if (api->pageEmitted == 0) {
    letGoOfKeptDocument(api);
    return kUnreadable;
  }
  return passOn(api->sinkResult);
}

}  // namespace

std::int32_t alphaBits(std::int32_t bits, std::int32_t requested) { return bits >= 8 ? requested : 1; }

bool keptInstanceServes(const RunSpec& spec) {
  char joined[kJoinedArgumentsSize];
  std::size_t length = 0;
  return keyOf(spec, joined, sizeof joined, &length) &&
         keptDocumentServes(spec.run->api, spec.request->fileName, spec.run->pathText, joined, length);
}

std::int32_t keptPageCount(const InterpreterApi* api) {
  return api != nullptr && api->kept != nullptr && api->instanceActive != 0 ? api->kept->pageCount : 0;
}

Result executeRun(const RunSpec& spec) {
  InterpreterApi* api = spec.run->api;
  DeliveryTarget target(api, &spec.request->delivery);
  api->pageDelivered = 0;
  api->pageEmitted = 0;
  api->deliverAtClose = 0;
  api->endedAfterPage = 0;
  // A PDF run emits every page it renders, so its large pages can be
  // rendered in bands; a PostScript run may deliver its page image when the
  // device closes.
  api->bandedRun = spec.kind == RunKind::Pdf ? 1 : 0;
  if (bindInterpreter(api) != 0) return spec.bindFailure;
  if (spec.kind == RunKind::Pdf) return runPdfPage(spec, api);
  // A run of another kind keeps nothing.
  letGoOfKeptDocument(api);

  std::int32_t started = startInterpreter(api, spec.arguments->argc(), spec.arguments->argv(), spec.run->fileName);
  if (started != 0) {
    stopInterpreter(api);
    return started == gserror::kVmError ? kOutOfMemory : kInterpreterRefused;
  }

  std::int32_t result = 0;
  bool normal = true;
  if (spec.pageSelector != nullptr) {
    std::int32_t ignored = 0;
    normal = runStringGuarded(api, spec.pageSelector, &ignored);
  }
  if (normal) {
    normal =
        spec.feed != nullptr ? spec.feed(api, spec.feedContext, &result) : runStringGuarded(api, spec.runText, &result);
  }
  // A trial keeps the copy for the run that may follow; the run's frame
  // removes it in the end.
  if (spec.retry == nullptr) spec.run->removeCopy();
  if (!normal) {
    stopAfterFault(api);
    return kUnreadable;
  }

  // The page selector's own end once the page is out is a clean end.
  if (result == gserror::kQuit && api->endedAfterPage != 0) result = 0;
  if (spec.retry != nullptr && (result != 0 || api->pageEmitted == 0)) {
    stopInterpreter(api);
    *spec.retry = true;
    return kFailure;
  }
  bool tolerated = isTolerated(spec, result);
  if (result != 0 && !tolerated) {
    stopInterpreter(api);
    return kUnreadable;
  }
  if (tolerated) spec.request->results.toleratedError = true;
  // Stopping closes the device, which delivers a page never emitted.
  api->deliverAtClose = 1;
  stopInterpreter(api);
  api->deliverAtClose = 0;
  return passOn(api->sinkResult);
}

}  // namespace pdffilter
