#pragma once

// The four requests behind the exported entries.  The entries themselves
// only guard the boundary; tests call these directly.
#include <cstdint>

namespace pdffilter {

std::int32_t infoRequest(void* request);
std::int32_t loadRequest(void* request);
std::int32_t saveRequest(void* request);
std::int32_t deletePageRequest(void* request);

// DllMain's work: reason 0 ends the process, 3 ends a thread.
std::int32_t moduleNotification(std::int32_t reason);

}  // namespace pdffilter
