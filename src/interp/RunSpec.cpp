#include "interp/RunSpec.h"

#include "base/Result.h"
#include "interp/InterpreterInstance.h"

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

}  // namespace

std::int32_t alphaBits(std::int32_t bits, std::int32_t requested) { return bits >= 8 ? requested : 1; }

Result executeRun(const RunSpec& spec) {
  InterpreterApi* api = spec.run->api;
  DeliveryTarget target(api, &spec.request->delivery);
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
  // Stopping closes the device, which delivers a page never emitted; a PDF
  // run emits every page it renders.
  const bool pdfRun = spec.kind == RunKind::Pdf;
  api->deliverAtClose = pdfRun ? 0 : 1;
  stopInterpreter(api);
  api->deliverAtClose = 0;
  // A PDF that cannot be opened or whose password is refused emits no page
  // and still ends without error.
  if (pdfRun && api->pageEmitted == 0) return kUnreadable;
  return passOn(api->sinkResult);
}

}  // namespace pdffilter
