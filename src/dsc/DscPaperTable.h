#pragma once

#include "dsc/DscTypes.h"

namespace pdffilter {

// The standard paper sizes in points; a row without a name ends the table.
extern const DscMedia kDscPaperTable[];

// The first row whose name equals name ignoring case, or nothing.
const DscMedia* DscFindPaper(const char* name);

}  // namespace pdffilter
