#include "interp/RunSpec.h"

#include "base/HostRecords.h"
#include "base/Result.h"
#include "interp/InterpreterInstance.h"

namespace pdffilter {

namespace {

bool isTolerated(const RunSpec& spec, std::int32_t code) {
  for (int i = 0; i < spec.toleratedCount; ++i) {
    if (spec.tolerated[i] == code) return true;
  }
  return false;
}

}  // namespace

std::int32_t requestBits(void* request) {
  void* info = readField<FilterLoadParams::info>(request);
  return info != nullptr ? readField<FileInfoRecord::bitsPerPixel>(info) : 24;
}

std::int32_t alphaBits(std::int32_t bits, std::int32_t requested) { return bits >= 8 ? requested : 1; }

Result executeRun(const RunSpec& spec) {
  InterpreterApi* api = spec.run->api;
  api->loadRecord = spec.request;
  api->pageDelivered = 0;
  api->pageEmitted = 0;
  api->deliverAtClose = 0;
  api->endedAfterPage = 0;
  if (bindInterpreter(api) != 0) return spec.bindFailure;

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
  if (normal) normal = runStringGuarded(api, spec.runText, &result);
  spec.run->removeCopy();
  if (!normal) {
    stopAfterFault(api);
    return kUnreadable;
  }

  // The page selector's own end once the page is out is a clean end.
  if (result == gserror::kQuit && api->endedAfterPage != 0) result = 0;
  bool tolerated = isTolerated(spec, result);
  if (result != 0 && !tolerated) {
    stopInterpreter(api);
    return kUnreadable;
  }
  if (tolerated && readField<FilterLoadParams::loadStatus>(spec.request) == 1) {
    writeField<FilterLoadParams::loadStatus>(spec.request, kUnreadable);
  }
  // Stopping closes the device, which delivers a page never emitted; a PDF
  // run emits every page it renders.
  api->deliverAtClose = spec.pdfRun ? 0 : 1;
  stopInterpreter(api);
  api->deliverAtClose = 0;
  // A PDF that cannot be opened or whose password is refused emits no page
  // and still ends without error.
  if (spec.pdfRun && api->pageEmitted == 0) return kUnreadable;
  return passOn(api->sinkResult);
}

}  // namespace pdffilter
