#pragma once

// The two rendering runs of a load request: each renders the requested page
// into the host bitmap of the request and answers with the delivery result
// (kSuccess, or kDeliveryStopped when the host stopped it) or the failure.
#include "base/Result.h"

namespace pdffilter {

// A PDF file, measured first by the reader's page query.
Result renderPdf(void* request);

// A PostScript or EPS file.
Result renderPostScript(void* request);

}  // namespace pdffilter
