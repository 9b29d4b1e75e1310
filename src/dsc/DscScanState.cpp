/*
 * Uses the state's value as an index into a table of names, so the table has to keep the order of
 * the enum.
 */
#include "dsc/DscScanState.h"

namespace pdffilter {

const char* DscSectionName(ScanState state) {
  static const char* const kNames[] = {"Type",     "Comments",   "pre-Preview", "Preview",   "pre-Defaults",
                                       "Defaults", "pre-Prolog", "Prolog",      "pre-Setup", "Setup",
                                       "pre-Page", "Page",       "pre-Trailer", "Trailer",   "EOF"};
  // The unsigned cast makes a negative value a huge index, so one comparison covers both ends: 14
  // gives "EOF", 15 and -1 give "unknown".
  auto index = static_cast<std::uint32_t>(state);
  return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "unknown";
}

}  // namespace pdffilter
