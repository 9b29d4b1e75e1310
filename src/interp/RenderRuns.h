#pragma once

// The two rendering runs of a load request: each renders the requested page
// into the host bitmap of the request and answers with the delivery result
// (1, or -29 when the host stopped it) or a result code.
#include <cstdint>

namespace pdffilter {

// A PDF file, measured first by the reader's page query.
std::int32_t renderPdf(void* request);

// A PostScript or EPS file.
std::int32_t renderPostScript(void* request);

}  // namespace pdffilter
