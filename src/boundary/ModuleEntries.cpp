// The module's exports: the four filter entries and DllMain.  Nothing may
// leave them as an exception: a failure inside becomes a result code.
#include <cstdint>
#include <new>

#include "base/Result.h"
#include "boundary/Requests.h"
#include "platform/CallingConvention.h"
#include "platform/Platform.h"

namespace {

template <typename Request>
std::int32_t guarded(Request request, void* record) noexcept {
  if (record == nullptr) return pdffilter::kBadRequest;
  try {
    // What ended threads left for an entry outside the loader's lock.
    pdffilter::beforeRequest();
    return request(record);
  } catch (const std::bad_alloc&) {
    return pdffilter::kOutOfMemory;
  } catch (...) {
    return pdffilter::kFailure;
  }
}

}  // namespace

extern "C" {

PF_EXPORT std::int32_t PF_WINAPI fltInfo(void* request) { return guarded(pdffilter::infoRequest, request); }
PF_EXPORT std::int32_t PF_WINAPI fltLoad(void* request) { return guarded(pdffilter::loadRequest, request); }
PF_EXPORT std::int32_t PF_WINAPI fltSave(void* request) { return guarded(pdffilter::saveRequest, request); }
PF_EXPORT std::int32_t PF_WINAPI fltDeletePage(void* request) { return guarded(pdffilter::deletePageRequest, request); }

PF_EXPORT std::int32_t PF_WINAPI DllMain(void*, std::uint32_t reason, void* reserved) {
  // At the process's detach, a reserved pointer tells the process's end
  // from an unload.
  return pdffilter::moduleNotification(static_cast<std::int32_t>(reason), reason == 0 && reserved != nullptr);
}

}  // extern "C"

#if !defined(_WIN32)
// The POSIX layer has no loader notifications: the module reports its own
// load, unload and thread ends to DllMain.
namespace {

void onThreadEnd(int reason) { DllMain(nullptr, static_cast<std::uint32_t>(reason), nullptr); }

__attribute__((constructor)) void moduleLoaded() {
  pdffilter::platform::setThreadEndHandler(onThreadEnd);
  DllMain(nullptr, 1, nullptr);
}

__attribute__((destructor)) void moduleUnloaded() {
  DllMain(nullptr, 0, nullptr);
  // No loader lock forbids it here: what DllMain let go is freed.
  pdffilter::platform::freeDeferredLibraries();
  pdffilter::platform::setThreadEndHandler(nullptr);
}

}  // namespace
#endif
