// Every object and stream of a document, as the streams command walks it:
// the document opened (table, password check, catalog and page tree), every
// object listed in the table loaded, every stream's decoder chain read.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "pdfread/PdfCatalog.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfObject.h"
#include "pdfread/PdfPage.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/PdfStream.h"

using namespace pdffilter;

namespace {

// Reads stay within this many decoded bytes per input, so that one input
// of many bombs cannot hold the fuzzer for minutes.
constexpr std::int64_t kDocumentDrainLimit = std::int64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* path = fuzz::writeInputFile(data, size);
  // The seeds' encrypted files open with an empty user password or "user".
  const PdfString user("user");
  PdfDocument document(new PdfString(path), &user, &user, 0, 0);
  XRefTable* xref = document.xref();
  if (xref == nullptr) return 0;
  if (const PdfCatalog* catalog = document.catalog()) {
    for (std::int32_t i = 1; catalog->ok() && i <= catalog->pageCount(); ++i) (void)catalog->page(i).ok();
  }
  std::int64_t budget = kDocumentDrainLimit;
  for (std::int32_t num = 0; num < xref->entryCount() && budget > 0; ++num) {
    const XRefEntry& entry = xref->entry(num);
    if (!entry.inUse || entry.offset < 0) continue;
    PdfObject object = xref->loadObject(num, entry.generation);
    if (object.isStream())
      budget -= fuzz::drain(object.stream(), budget < fuzz::kDrainLimit ? budget : fuzz::kDrainLimit) + 1;
  }
  return 0;
}
