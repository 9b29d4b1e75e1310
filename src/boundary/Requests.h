#pragma once

// The four requests behind the exported entries.  The entries themselves
// only guard the boundary; tests call these directly.
#include <cstdint>

#include "base/Result.h"

namespace pdffilter {

Result infoRequest(void* request);
Result loadRequest(void* request);
Result saveRequest(void* request);
Result deletePageRequest(void* request);

// DllMain's work: reason 0 ends the process, 3 ends a thread.
std::int32_t moduleNotification(std::int32_t reason);

}  // namespace pdffilter
