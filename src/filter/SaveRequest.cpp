#include "filter/FilterRequests.h"

namespace pdffilter {

// Not built yet: the request reports a failure without a code.
std::int32_t saveRequest(void*) { return 0; }

}  // namespace pdffilter
