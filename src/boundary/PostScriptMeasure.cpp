#include "boundary/PostScriptMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "base/HostRecords.h"
#include "base/PixelRounding.h"
#include "dsc/DscFeedHostFile.h"
#include "dsc/DscPictureBox.h"

namespace pdffilter {

namespace {

// Letter paper at 96 dots per inch.
constexpr std::int64_t kLetterWidth = 816;
constexpr std::int64_t kLetterHeight = 1056;

// resolution / base x size, cut toward zero; exact in integers.
std::int64_t letterPixels(std::int32_t resolution, std::int64_t base, std::int64_t size) {
  return static_cast<std::int64_t>(resolution) * size / base;
}

// The letter page answered when the comments give no size.
PostScriptPageSize letterPage(bool base72, std::int32_t xResolution, std::int32_t yResolution) {
  const std::int64_t base = base72 ? 72 : 96;
  return {letterPixels(xResolution, base, kLetterWidth), letterPixels(yResolution, base, kLetterHeight)};
}

// points x resolution / 72, formed as the info request forms its products.
long double pointsToPixels(long double points, std::int32_t resolution) {
  const double perPoint = 1.0 / 72.0;
  return points * resolution * perPoint;
}

PostScriptPageSize pagePixels(long double widthPoints, long double heightPoints, std::int32_t xResolution,
                              std::int32_t yResolution) {
  return {roundPixelsWide(pointsToPixels(widthPoints, xResolution)),
          roundPixelsWide(static_cast<float>(pointsToPixels(heightPoints, yResolution)))};
}

// A medium's size is used when both sides are real page sizes.
bool usableMedium(const DscMedia* medium) {
  constexpr float kLargest = 1.0e7F;
  return medium != nullptr && medium->width > 0 && medium->height > 0 && medium->width < kLargest &&
         medium->height < kLargest;
}

// What the document says its page is, when it is no EPS picture and has no
// box: the default or first declared medium, else the first page's medium
// or box.
const DscMedia* documentMedium(const DscDocument& document) {
  if (usableMedium(document.defaultMedia)) return document.defaultMedia;
  if (document.mediaCount > 0 && usableMedium(document.media[0])) return document.media[0];
  if (document.pageCount > 0 && usableMedium(document.pages[0].media)) return document.pages[0].media;
  return nullptr;
}

// A page that is no EPS picture is drawn from the origin: it reaches to the
// box's far corner, so that all of the box shows.  A box wholly left of or
// below the origin shows nothing and is no size.
bool farCorner(const DscBBox& box, std::int64_t* width, std::int64_t* height) {
  *width = std::max<std::int64_t>(box.llx, box.urx);
  *height = std::max<std::int64_t>(box.lly, box.ury);
  return *width > 0 && *height > 0;
}

// The size in points of a page that is no EPS picture: its own medium or
// box, else the document's box, medium, or first page's box.  False when
// nothing gives one.
bool pagePoints(const DscDocument& document, const DscPage* own, long double* width, long double* height) {
  auto fromBox = [&](const DscBBox* box) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    if (box == nullptr || !farCorner(*box, &x, &y)) return false;
    *width = static_cast<long double>(x);
    *height = static_cast<long double>(y);
    return true;
  };
  auto fromMedium = [&](const DscMedia* medium) {
    if (medium == nullptr) return false;
    *width = medium->width;
    *height = medium->height;
    return true;
  };
  if (own != nullptr && usableMedium(own->media)) return fromMedium(own->media);
  if (own != nullptr && fromBox(own->bbox)) return true;
  if (fromBox(document.bbox) || fromMedium(documentMedium(document))) return true;
  return document.pageCount > 0 && fromBox(document.pages[0].bbox);
}

// The page size a DSC document gives, or fallback.  picture: the box an EPS
// picture is cropped to, when the interpreter finds one; the size is then
// that crop's (cropped is set).  own: the page asked for, when the parse
// reached it; turned: it is a landscape page of a document that is not,
// answered with its medium turned.
PostScriptPageSize documentPageSize(const DscDocument& document, const DscPictureBox& picture,
                                    PostScriptPageSize fallback, bool base72, std::int32_t xResolution,
                                    std::int32_t yResolution, const DscPage* own, bool turned) {
  if (picture.found) {
    const DscBBox& box = picture.box;
    bool fromOrigin = box.llx == 0 && box.lly == 0;
    if (!fromOrigin && base72) {
      fallback.offOrigin = true;
      return fallback;
    }
    PostScriptPageSize size;
    if (picture.hasFine) {
      const DscRealBBox& fine = picture.fine;
      size = {cropPixels(fine.llx, fine.urx, xResolution), cropPixels(fine.lly, fine.ury, yResolution)};
    } else {
      size = {cropPixels(box.llx, box.urx, xResolution), cropPixels(box.lly, box.ury, yResolution)};
    }
    size.cropped = true;
    size.offOrigin = !fromOrigin;
    return size;
  }
  long double widthPoints = 0;
  long double heightPoints = 0;
  if (!pagePoints(document, own, &widthPoints, &heightPoints)) {
    if (!turned) return fallback;
    const std::int64_t base = base72 ? 72 : 96;
    return {letterPixels(xResolution, base, kLetterHeight), letterPixels(yResolution, base, kLetterWidth)};
  }
  if (turned) std::swap(widthPoints, heightPoints);
  return pagePixels(widthPoints, heightPoints, xResolution, yResolution);
}

}  // namespace

bool cropsToBox(const PostScriptPageSize& size, std::int32_t bitmapWidth, std::int32_t bitmapHeight,
                std::int32_t xResolution, std::int32_t yResolution) {
  if (!size.picture) return true;
  const PostScriptPageSize letter = letterPage(true, xResolution, yResolution);
  const bool measuredOn72 = size.offOrigin && bitmapWidth == letter.width && bitmapHeight == letter.height &&
                            (letter.width != size.width || letter.height != size.height);
  return size.cropped && !measuredOn72;
}

PostScriptPageSize measurePostScriptFile(HostFile file, std::int32_t optionFlags, std::int32_t xResolution,
                                         std::int32_t yResolution, std::int32_t page) {
  bool base72 = (optionFlags & FilterFileInfo::kBase72) != 0;
  PostScriptPageSize size = letterPage(base72, xResolution, yResolution);

  DscDocument* document = nullptr;
  const std::int32_t wanted = page < 1 ? 1 : page;
  const Result fed = DscFeedHostFile(file, optionFlags, &document, wanted);
  if (fed == kFileTooLarge) size.tooLarge = true;
  if (fed == kSuccess) {
    // The interpreter crops an EPS picture to the box it finds where it
    // looks (DscPictureBox.h), which is not always the header's as parsed;
    // one without is drawn from the origin like any page, with the box of
    // the trailer or the defaults as a page's.
    DscPictureBox picture;
    if (document->epsVersionLine) DscReadPictureBox(file, &picture);
    if (document->bbox == nullptr && document->defaultPageBBox != nullptr) {
      document->bbox = document->defaultPageBBox;
      document->defaultPageBBox = nullptr;
    }
    // A count that does not fit the record's signed field is no count.
    if (document->pagesDeclared != 0 &&
        document->pagesDeclared <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      size.pageCount = static_cast<std::int32_t>(document->pagesDeclared);
    }
    if (document->isDsc) {
      const std::int32_t pageCount = size.pageCount;
      // The page asked for, as the info request clamps it, with the comments
      // of its own.
      const std::int32_t number = wanted < pageCount ? wanted : pageCount;
      const DscPage* own = !picture.found && static_cast<std::uint32_t>(number) <= document->pageCount
                               ? &document->pages[number - 1]
                               : nullptr;
      constexpr std::int32_t kLandscape = 2;
      const bool turned = own != nullptr && own->orientation == kLandscape && document->orientation != kLandscape;
      size = documentPageSize(*document, picture, size, base72, xResolution, yResolution, own, turned);
      size.pageCount = pageCount;
      size.turned = turned;
    }
    size.picture = document->epsVersionLine;
    DscRelease(document);
  }
  return size;
}

PostScriptPageSize measurePostScript(void* request, HostFile file) {
  void* info = readField<FilterFileInfo::info>(request);
  void* pageOptions = readField<FilterFileInfo::pageOptions>(request);
  std::int32_t page = readField<PageOptions::pageNumber>(pageOptions);
  PostScriptPageSize size = measurePostScriptFile(file, readField<FilterFileInfo::optionFlags>(request),
                                                  readField<FilterFileInfo::xResolution>(request),
                                                  readField<FilterFileInfo::yResolution>(request), page);

  if (page > size.pageCount) {
    page = size.pageCount;
    writeField<PageOptions::pageNumber>(pageOptions, page);
  } else if (page < 1) {
    page = 1;
    writeField<PageOptions::pageNumber>(pageOptions, page);
  }
  writeField<FileInfoRecord::pageCount>(info, size.pageCount);
  writeField<FileInfoRecord::width>(info, saturateToInt32(static_cast<long double>(size.width)));
  writeField<FileInfoRecord::height>(info, saturateToInt32(static_cast<long double>(size.height)));
  writeField<FileInfoRecord::currentPage>(info, page);
  writeField<FileInfoRecord::format>(info, FileInfoRecord::kFormatPostScript);
  return size;
}

}  // namespace pdffilter
