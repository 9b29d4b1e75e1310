#pragma once

// Handlers of the sections between the header and the first page: preview,
// defaults, prolog and document setup, each with its Pre state.  Each
// returns 0, 1 (stop), 10 (dispatch the line again) or -1.
#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

std::int32_t DscPreviewLine(DscDocument* document);
std::int32_t DscDefaultsLine(DscDocument* document);
std::int32_t DscPrologLine(DscDocument* document);
std::int32_t DscSetupLine(DscDocument* document);

}  // namespace pdffilter
