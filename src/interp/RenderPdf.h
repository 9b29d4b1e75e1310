#pragma once

#include <cstdint>

namespace pdffilter {

// Renders the requested page of a PDF file into the host bitmap of the
// load request, measured first by the reader's page query: the delivery
// result (1, or -29 when the host stopped it) or a result code.
std::int32_t renderPdf(void* request);

}  // namespace pdffilter
