/*
 * Holds the built-in paper sizes and finds one by name without regard to case.
 */
#include "dsc/DscPaperTable.h"

#include "dsc/DscValueScanners.h"

namespace pdffilter {

// The extern declaration in the header gives this const array external linkage. Weights are 0
// here, so a row supplies only a size.
const DscMedia kDscPaperTable[] = {
    {"11x17", 792, 1224, 0, nullptr, nullptr, nullptr},  {"A3", 842, 1190, 0, nullptr, nullptr, nullptr},
    {"A4", 595, 842, 0, nullptr, nullptr, nullptr},      {"A5", 421, 595, 0, nullptr, nullptr, nullptr},
    {"B4", 709, 1002, 0, nullptr, nullptr, nullptr},     {"B5", 501, 709, 0, nullptr, nullptr, nullptr},
    {"Ledger", 1224, 792, 0, nullptr, nullptr, nullptr}, {"Legal", 612, 1008, 0, nullptr, nullptr, nullptr},
    {"Letter", 612, 792, 0, nullptr, nullptr, nullptr},  {"Note", 612, 792, 0, nullptr, nullptr, nullptr},
    {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
};

const DscMedia* DscFindPaper(const char* name) {
  // The scan relies on the nameless last row to stop.
  for (const DscMedia* row = kDscPaperTable; row->name != nullptr; ++row) {
    if (DscCompareNoCase(row->name, name) == 0) return row;
  }
  return nullptr;
}

}  // namespace pdffilter
