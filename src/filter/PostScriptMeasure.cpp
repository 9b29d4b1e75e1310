#include "filter/PostScriptMeasure.h"

namespace pdffilter {

// Not built yet: PostScript and EPS files are left unmeasured.
void measurePostScript(void*, HostFile) {}

}  // namespace pdffilter
