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

// DllMain's work: reason 0 unloads the module, 3 ends a thread.  For
// reason 0, processExiting is set when the process is ending (Windows
// tells it so): its other threads are gone, possibly inside a lock, and
// nothing that could wait is done.
std::int32_t moduleNotification(std::int32_t reason, bool processExiting = false);

// What every entry does before its request: the instances of ended threads
// stopped and the libraries that waited for it freed, outside the loader's
// lock.
void beforeRequest();

}  // namespace pdffilter
