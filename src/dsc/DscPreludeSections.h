#pragma once

// Handlers of the sections between the header and the first page: preview,
// defaults, prolog and document setup, each with its Pre state.
#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

DscLineResult DscPreviewLine(DscDocument* document);
DscLineResult DscDefaultsLine(DscDocument* document);
DscLineResult DscPrologLine(DscDocument* document);
DscLineResult DscSetupLine(DscDocument* document);

}  // namespace pdffilter
