/*
 * Releases thread state for reasons 0 and 3; every reason is answered with 1.
 */
#include "filter/FilterRequests.h"
#include "interp/ThreadState.h"

namespace pdffilter {

std::int32_t moduleNotification(std::int32_t reason) {
  if (reason == 0) releaseThreadState(ReleaseReason::ProcessEnd);
  if (reason == 3) releaseThreadState(ReleaseReason::ThreadEnd);
  return 1;
}

}  // namespace pdffilter
