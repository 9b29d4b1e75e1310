#pragma once

// The two rendering runs of a load request: each renders the requested page
// into the host bitmap of the request and answers with the delivery result
// (kSuccess, or kDeliveryStopped when the host stopped it) or the failure;
// what the host's record is to keep goes into the request's results.
#include "base/Result.h"
#include "interp/RenderRequest.h"

namespace pdffilter {

// A PDF file, measured first by the reader's page query.
Result renderPdf(RenderRequest& request);

// A PostScript or EPS file.
Result renderPostScript(RenderRequest& request);

}  // namespace pdffilter
