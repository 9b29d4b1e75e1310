#include "boundary/PostScriptMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/HostRecords.h"
#include "base/PixelRounding.h"
#include "dsc/DscFeedHostFile.h"

namespace pdffilter {

namespace {

// Letter paper at 96 dots per inch.
constexpr std::int64_t kLetterWidth = 816;
constexpr std::int64_t kLetterHeight = 1056;

// resolution / base x size, cut toward zero; exact in integers.
std::int64_t letterPixels(std::int32_t resolution, std::int64_t base, std::int64_t size) {
  return static_cast<std::int64_t>(resolution) * size / base;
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

// The page size a DSC document gives, or fallback.  picture: the document
// is an EPS picture whose header gives its box, which the interpreter is
// asked to crop to when the size is that box's (cropped is then set).
PostScriptPageSize documentPageSize(const DscDocument& document, bool picture, PostScriptPageSize fallback, bool base72,
                                    std::int32_t xResolution, std::int32_t yResolution) {
  std::int64_t width = 0;
  std::int64_t height = 0;
  if (document.bbox != nullptr && picture) {
    const DscBBox& box = *document.bbox;
    bool fromOrigin = box.llx == 0 && box.lly == 0;
    if (!fromOrigin && base72) return fallback;
    PostScriptPageSize size;
    if (const DscRealBBox* fine = document.fineBBox) {
      size = {cropPixels(fine->llx, fine->urx, xResolution), cropPixels(fine->lly, fine->ury, yResolution)};
    } else {
      size = {cropPixels(box.llx, box.urx, xResolution), cropPixels(box.lly, box.ury, yResolution)};
    }
    size.cropped = true;
    return size;
  }
  if (document.bbox != nullptr && farCorner(*document.bbox, &width, &height)) {
    return pagePixels(width, height, xResolution, yResolution);
  }
  if (const DscMedia* medium = documentMedium(document)) {
    return pagePixels(medium->width, medium->height, xResolution, yResolution);
  }
  if (document.pageCount > 0 && document.pages[0].bbox != nullptr &&
      farCorner(*document.pages[0].bbox, &width, &height)) {
    return pagePixels(width, height, xResolution, yResolution);
  }
  return fallback;
}

}  // namespace

PostScriptPageSize measurePostScriptFile(HostFile file, std::int32_t optionFlags, std::int32_t xResolution,
                                         std::int32_t yResolution) {
  bool base72 = (optionFlags & FilterFileInfo::kBase72) != 0;
  std::int64_t base = base72 ? 72 : 96;
  PostScriptPageSize size{letterPixels(xResolution, base, kLetterWidth),
                          letterPixels(yResolution, base, kLetterHeight)};

  DscDocument* document = nullptr;
  if (DscFeedHostFile(file, optionFlags, &document) == 1) {
    // The interpreter crops an EPS picture to the box of its header only; one
    // whose box comes from the trailer or the defaults is drawn from the
    // origin like any page.
    bool picture = document->epsVersionLine && document->bbox != nullptr && !document->bboxDeferred;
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
      size = documentPageSize(*document, picture, size, base72, xResolution, yResolution);
      size.pageCount = pageCount;
    }
    size.picture = document->epsVersionLine;
    DscRelease(document);
  }
  return size;
}

PostScriptPageSize measurePostScript(void* request, HostFile file) {
  void* info = readField<FilterFileInfo::info>(request);
  PostScriptPageSize size = measurePostScriptFile(file, readField<FilterFileInfo::optionFlags>(request),
                                                  readField<FilterFileInfo::xResolution>(request),
                                                  readField<FilterFileInfo::yResolution>(request));

  void* pageOptions = readField<FilterFileInfo::pageOptions>(request);
  std::int32_t page = readField<PageOptions::pageNumber>(pageOptions);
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
