/*
 * Answers the host's question about a file: its format, page count, depth and the pixel size of
 * one page. infoRequest obtains a byte-text path, refuses certain picture files, recognises the
 * kind and then measures by way of measurePdf or measurePostScript. The info record carries the
 * depth and page count from the measuring step to the closing steps, which clamp the page number
 * and fill in a default depth. The size travels separately in 64 bits and is stored only once it
 * is known to fit.
 */
#include "boundary/Requests.h"

#include <cstring>
#include <utility>

#include "base/HostKernel.h"
#include "base/HostRecords.h"
#include "base/InputSpooling.h"
#include "base/PixelRounding.h"
#include "base/Result.h"
#include "boundary/FormatRecognition.h"
#include "boundary/PostScriptMeasure.h"
#include "pdfread/PdfPageQuery.h"

namespace pdffilter {

namespace {

// What fltInfo stores at offset 100 of the info record.
constexpr std::int32_t kInfoWord100 = 4;
constexpr std::int32_t kDefaultBits = 24;
// The size reported for a PDF page is that of its crop box.
constexpr bool kSizeFromCropBox = true;

// The bitmap depth the host should allocate for a detected image depth.
std::int32_t chosenDepth(std::int32_t detected) {
  // A depth of 2 is raised to 4. A depth outside the list, including the -1 that measurePdf may
  // pass in, gives 0, which infoRequest later turns into kDefaultBits.
  switch (detected) {
    case 1:
    case 4:
    case 8:
    case 24: return detected;
    case 2: return 4;
    default: return 0;
  }
}

// A page's size in pixels, wide enough for sizes that the record's fields
// cannot hold.
struct PageSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

Result measurePdf(void* request, void* info, HostFile file, const char* pathText, std::int32_t yResolution,
                  PageSize* size) {
  std::int32_t requestedBits = readField<FilterFileInfo::requestedBits>(request);
  // isOwnPdf reads from the current position, and the format test has already moved it.
  HostFileSeek(file, 0, kSeekStart);
  PdfPageInfo page{};
  page.bitsPerPixel = 0;
  // Only the module's own files carry one image whose depth is the page's.
  if (requestedBits == 0 && isOwnPdf(file)) page.bitsPerPixel = -1;
  writeField<FilterFileInfo::optionFlags>(request,
                                          readField<FilterFileInfo::optionFlags>(request) | FilterFileInfo::kBase72);

  // The extra zeroed byte ends the text even when the password fills its whole field.
  char password[FilterFileInfo::password::width + 1] = {};
  std::memcpy(password, fieldAddress<FilterFileInfo::password>(request), FilterFileInfo::password::width);
  void* pageOptions = readField<FilterFileInfo::pageOptions>(request);
  // The number goes to the query as the host gave it; infoRequest clamps it afterwards, when the
  // page count is known.
  std::int32_t pageNumber = pageOptions != nullptr ? readField<PageOptions::pageNumber>(pageOptions) : 1;
  Result result = queryPdfPage(pathText, &page, readField<FilterFileInfo::xResolution>(request), yResolution,
                               pageNumber, password[0] != 0 ? password : nullptr, kSizeFromCropBox);
  if (result < 1) return result;

  // A depth the host asked for is already in the record and stays; only a request of 0 takes the
  // detected one.
  if (requestedBits == 0) writeField<FileInfoRecord::bitsPerPixel>(info, chosenDepth(page.bitsPerPixel));
  size->width = roundPixelsWide(page.width);
  size->height = roundPixelsWide(page.height);
  // A quarter turn exchanges the sides: 600 x 800 pixels at rotation 90 is reported as 800 x 600.
  if (page.rotation == 90 || page.rotation == 270) std::swap(size->width, size->height);
  writeField<FileInfoRecord::format>(info, FileInfoRecord::kFormatPdf);
  writeField<FileInfoRecord::pageCount>(info, page.pageCount);
  return kSuccess;
}

}  // namespace

Result infoRequest(void* request) {
  std::int32_t yResolution = readField<FilterFileInfo::yResolution>(request);
  HostFile file = readField<FilterFileInfo::file>(request);
  void* info = readField<FilterFileInfo::info>(request);
  if (info == nullptr) return kBadRequest;

  char pathText[kPathTextSize] = {};
  bool spooled = false;
  Result spool =
      spoolInput(readField<FilterFileInfo::fileName>(request), file, pathText, SpoolFrom::OpenFile, &spooled);
  // The guard stands before the result is tested, so each return below it removes a temporary copy
  // if one was made. It refers to pathText and spooled, which must therefore be declared earlier
  // and outlive it.
  SpooledCopyGuard removeCopy(pathText, spooled);
  if (spool < 1) return spool;

  HostFileSeek(file, 0, kSeekStart);
  std::uint8_t first[kPictureProbeSize];
  std::int32_t count = HostFileRead(file, first, kPictureProbeSize);
  if (count < 0) return kReadFailed;
  if (isRejectedPicture(first, count)) return kNotRecognized;

  // The probe has moved the position, and the signature must be read from the first byte.
  HostFileSeek(file, 0, kSeekStart);
  FileKind kind = FileKind::Pdf;
  Result recognized = recognizeFormat(file, request, info, &kind);
  if (recognized != kSuccess) return recognized;

  std::int32_t requestedBits = readField<FilterFileInfo::requestedBits>(request);
  // Zero means the depth is still open. It has to be stored before measuring, since measurePdf may
  // replace it.
  writeField<FileInfoRecord::bitsPerPixel>(info, requestedBits);
  writeField<FileInfoRecord::word100>(info, kInfoWord100);
  PageSize size;
  if (kind == FileKind::Pdf) {
    Result measured = measurePdf(request, info, file, pathText, yResolution, &size);
    if (measured < 1) return measured;
  } else {
    PostScriptPageSize measured = measurePostScript(request, file);
    if (measured.tooLarge) return kFileTooLarge;
    // The returned 64-bit sides are used, not the record's width and height, which
    // measurePostScript has already held at the int32 range and which would hide an oversized
    // page.
    size = {measured.width, measured.height};
  }

  void* pageOptions = readField<FilterFileInfo::pageOptions>(request);
  std::int32_t pageCount = readField<FileInfoRecord::pageCount>(info);
  std::int32_t page = pageOptions != nullptr ? readField<PageOptions::pageNumber>(pageOptions) : 1;
  // With 5 pages, a request for page 9 becomes 5 and one for page 0 becomes 1. The clamped number
  // goes back to the host's options as well as to the record.
  if (page > pageCount) {
    page = pageCount;
  } else if (page < 1) {
    page = 1;
  }
  if (pageOptions != nullptr) writeField<PageOptions::pageNumber>(pageOptions, page);
  writeField<FileInfoRecord::currentPage>(info, page);

  std::int32_t bits = readField<FileInfoRecord::bitsPerPixel>(info);
  // Still zero when the host asked for no depth and the file is PostScript, or a PDF whose depth
  // chosenDepth does not list.
  if (bits == 0) {
    bits = kDefaultBits;
    writeField<FileInfoRecord::bitsPerPixel>(info, bits);
  }
  writeField<FileInfoRecord::xResolution>(info, readField<FilterFileInfo::xResolution>(request));
  writeField<FileInfoRecord::yResolution>(info, readField<FilterFileInfo::yResolution>(request));

  // A page whose sides, rows or image the record cannot hold is refused:
  // a wrapped or saturated size would have the host allocate the wrong
  // bitmap.
  std::int32_t imageSize = 0;
  // Fitting sides are not enough: 50000 x 50000 pixels makes 2,500,000,000, above the int32 limit
  // of 2,147,483,647, so that page is refused.
  if (!fitsImageFields(bits, size.width, size.height, &imageSize)) return kPageTooLarge;
  writeField<FileInfoRecord::width>(info, static_cast<std::int32_t>(size.width));
  writeField<FileInfoRecord::height>(info, static_cast<std::int32_t>(size.height));
  writeField<FileInfoRecord::imageSize>(info, imageSize);
  return kSuccess;
}

}  // namespace pdffilter
