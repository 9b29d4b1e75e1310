#include "boundary/Requests.h"
#include "interp/KeptDocument.h"
#include "interp/ThreadState.h"
#include "pdfread/XRefTable.h"
#include "platform/Platform.h"

namespace pdffilter {

void beforeRequest() {
  stopEndedThreadsInstances();
  platform::freeDeferredLibraries();
}

std::int32_t moduleNotification(std::int32_t reason, bool processExiting) {
  if (reason == 0 && processExiting) return 1;
  if (reason == 0) {
    // No thread is inside the module now: every thread's kept instance goes.
    stopEndedThreadsInstances();
    letGoOfEveryKeptDocument();
    releaseThreadState(ReleaseReason::ProcessEnd);
    releaseReaderSlot();
    platform::releaseModuleResources();
  }
  if (reason == 3) {
    // The documents left open on the ending thread are closed; its instance
    // waits for the next entry.
    releaseThreadDocuments();
    releaseThreadState(ReleaseReason::ThreadEnd);
  }
  return 1;
}

}  // namespace pdffilter
