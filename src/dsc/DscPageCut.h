#pragma once

// Whether one page of a PostScript file can be rendered from the text
// before its first page followed by that page's own section, and where
// those are.  The structuring comments decide, and only comments that tie
// every page to its place and leave no page to lean on another are trusted;
// anything else is refused, for a full run of the file.
#include <cstdint>

#include "base/HostKernel.h"
#include "dsc/DscDocument.h"

namespace pdffilter {

// The two byte ranges of the file that stand for the document when page
// `page` is wanted: [0, prefixEnd) and [pageBegin, pageEnd).
struct DscPageCut {
  std::uint32_t prefixEnd = 0;
  std::uint32_t pageBegin = 0;
  std::uint32_t pageEnd = 0;
};

// Why a cut was refused; kCut when it was not.
enum class DscCutVerdict {
  kCut,
  kFirstPage,    // the first page costs no more in a full run
  kReadFailed,   // the file could not be read or its length is unknown
  kOutOfMemory,  // no memory for the parse
  kNotPlainDsc,  // no "%!PS-Adobe-" first line at the file's start (PJL, binary header, PDF, other)
  kEps,          // an EPS first line: the interpreter runs it as a picture
  kPageCount,    // "%%Pages:" missing or not the number of "%%Page:" comments found, or page beyond it
  kOrdinals,     // page ordinals not 1, 2, 3, ... in file order
  kPageOrder,    // "%%PageOrder: Special"
  kNoEndProlog,  // no "%%EndProlog" line before the first page
  kLayout,       // page sections that do not follow one another within the file
  kPageLeaks,    // a page before the wanted one holds what may outlive it
};

// Parses the whole open file (from its start) and decides for page (1 is
// the first).  Reads the file in blocks; the file position is left
// anywhere.
DscCutVerdict DscPlanPageCut(HostFile file, std::int32_t page, DscPageCut* cut);

// The same decision on a parsed document, given a reader of its bytes:
// read(context, offset, buffer, count) fills up to count bytes from offset
// and returns how many (0 at the end, negative on failure).
using DscByteReader = std::int32_t (*)(void* context, std::uint32_t offset, unsigned char* buffer, std::uint32_t count);
DscCutVerdict DscJudgePageCut(const DscDocument* document, std::uint32_t fileLength, std::int32_t page,
                              DscByteReader read, void* context, DscPageCut* cut);

}  // namespace pdffilter
