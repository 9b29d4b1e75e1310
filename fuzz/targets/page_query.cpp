// The page query of the info request and the PDF run: a whole file opened by
// name, one page measured.  The first page with its crop box and the depth
// of its single image asked for, then the last page (a number past the end
// is clamped) by its media box at another resolution.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "base/Result.h"
#include "pdfread/PdfPageQuery.h"

using namespace pdffilter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* path = fuzz::writeInputFile(data, size);
  PdfPageInfo info{};
  info.bitsPerPixel = -1;
  const Result first = queryPdfPage(path, &info, 150, 150, 1, nullptr, true);
  if (first == kSuccess) {
    // What a host sizes its bitmap by must be sane.
    if (info.pageCount < 1 || info.rotation < 0 || info.rotation > 359) std::abort();
    if (!(info.width >= 0) || !(info.height >= 0)) std::abort();
    PdfPageInfo last{};
    last.bitsPerPixel = 0;
    if (queryPdfPage(path, &last, 72, 300, 0x7FFFFFFF, "", false) != kSuccess) std::abort();
    if (last.pageCount != info.pageCount) std::abort();
  }
  return 0;
}
