#pragma once

// The section handlers the scan loop dispatches each line to, by the state
// the scanner is in.  Each answers kDscLineDone, kDscDispatchAgain (the line
// belongs to the next section) or kDscNoMemory, which a policy stop also
// gives.
#include "dsc/DscDocument.h"

namespace pdffilter {

// The Comments state: reads one header line, or ends the header.
DscLineResult DscCommentsLine(DscDocument* document);
// Copies the current line into lastKeyword (its first 256 bytes).
void DscKeepKeyword(DscDocument* document);

// The sections between the header and the first page: preview, defaults,
// prolog and document setup, each with its Pre state.
DscLineResult DscPreviewLine(DscDocument* document);
DscLineResult DscDefaultsLine(DscDocument* document);
DscLineResult DscPrologLine(DscDocument* document);
DscLineResult DscSetupLine(DscDocument* document);

// The PrePage and Page states.
DscLineResult DscPageLine(DscDocument* document);
// Reads a "%%Page:" line and appends the page.
DscLineResult DscNewPage(DscDocument* document);

// The PreTrailer and Trailer states: the values the header deferred.  Never
// kDscDispatchAgain.
DscLineResult DscTrailerLine(DscDocument* document);

}  // namespace pdffilter
