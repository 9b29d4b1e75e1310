#pragma once

// The page-information query of the info request and the PDF rendering run:
// opens the document, measures one page, closes it.
#include <cstdint>

#include "base/Result.h"

namespace pdffilter {

// What the page query reports of one page.
struct PdfPageInfo {
  std::int32_t pageCount;
  float width;  // pixels
  float height;
  // In: -1 asks for the depth of the page's single image; any other value
  // is left as it is.  Out: the depth found (-1 when none was).
  std::int32_t bitsPerPixel;
  std::int32_t rotation;  // degrees, 0..359
  // Out, when the depth was asked for: the image's samples are gray levels.
  bool grayImage;
  float cropOriginY;  // pixels
  float cropOriginX;
};

// The page number is clamped to the document's pages.  Results: kSuccess;
// kBadRequest without name or record; kOutOfMemory; kUnreadable (also for a
// document without pages); kFileTooLarge for a file of 1 TiB or more; kPasswordMissing when it is encrypted and no
// password was given; kPasswordWrong when the password was refused.
Result queryPdfPage(const char* fileName, PdfPageInfo* info, std::int32_t xResolution, std::int32_t yResolution,
                    std::int32_t pageNumber, const char* password, bool useCropBox);

}  // namespace pdffilter
