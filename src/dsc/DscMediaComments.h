#pragma once

// The media a document declares: "%%DocumentMedia:" and the older list
// comments, and the lookups by name that the selection comments use.
#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

enum class DscPaperList { Sizes, Forms, Colors, Weights };

// Appends a copy of the template (texts into the pool); false when memory
// runs out.
bool DscAddMedia(DscDocument* document, const DscMedia& medium);
// A "%%DocumentMedia:" line or its continuation; never kDscStop.
DscLineResult DscReadDocumentMedia(DscDocument* document);
// A "%%DocumentPaperSizes:", "...Forms:", "...Colors:" or "...Weights:" line
// or continuation, whose values start at offset; never kDscStop.
DscLineResult DscReadPaperList(DscDocument* document, DscPaperList list, std::uint32_t offset);

// The first document medium whose name equals name ignoring case.
const DscMedia* DscFindDocumentMedia(const DscDocument* document, const char* name);

}  // namespace pdffilter
