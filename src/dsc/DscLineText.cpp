/*
 * Recognises the comments that open a section after the header, matching keywords as prefixes of
 * the line.
 */
#include "dsc/DscLineText.h"

namespace pdffilter {

bool DscIsSectionStart(const char* line, std::uint32_t length) {
  // Turns ordinary lines away with one test, since the keywords below all begin with "%%".
  if (!DscBeginsWith(line, length, "%%")) return false;
  return DscBeginsWith(line, length, "%%BeginPreview") || DscBeginsWith(line, length, "%%BeginDefaults") ||
         DscBeginsWith(line, length, "%%BeginProlog") || DscBeginsWith(line, length, "%%BeginSetup") ||
         DscBeginsWith(line, length, "%%Page:") || DscBeginsWith(line, length, "%%Trailer") ||
         DscBeginsWith(line, length, "%%EOF");
}

}  // namespace pdffilter
