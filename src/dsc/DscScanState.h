#pragma once

#include <cstdint>

namespace pdffilter {

// Where the scanner is in the document.  A Pre state means the previous
// section has ended and the scanner waits to see whether the next begins.
enum class ScanState : std::int32_t {
  Type = 0,
  Comments,
  PrePreview,
  Preview,
  PreDefaults,
  Defaults,
  PreProlog,
  Prolog,
  PreSetup,
  Setup,
  PrePage,
  Page,
  PreTrailer,
  Trailer,
  Eof,
};

// The section names used in diagnostics.
const char* DscSectionName(ScanState state);

}  // namespace pdffilter
