#pragma once

// The page-information query of the info request and the PDF rendering run:
// opens the document, measures one page, closes it.
#include <cstdint>

#include "pdfread/PdfPageInfo.h"

namespace pdffilter {

// The page number is clamped to the document's pages.  Results: 1; -13 no
// name or record; -1 out of memory; -728 unreadable (or without pages);
// -721 encrypted and no password given; -722 the password was refused.
std::int32_t queryPdfPage(const char* fileName, PdfPageInfo* info, std::int32_t xResolution, std::int32_t yResolution,
                          std::int32_t pageNumber, const char* password, bool useCropBox);

}  // namespace pdffilter
