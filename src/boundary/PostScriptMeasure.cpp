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
std::int32_t letterPixels(std::int32_t resolution, std::int64_t base, std::int64_t size) {
  return saturateToInt32(static_cast<long double>(static_cast<std::int64_t>(resolution) * size / base));
}

// points x resolution / 72, formed as the info request forms its products.
long double pointsToPixels(long double points, std::int32_t resolution) {
  const double perPoint = 1.0 / 72.0;
  return points * resolution * perPoint;
}

struct PixelSize {
  std::int32_t width;
  std::int32_t height;
};

PixelSize pagePixels(long double widthPoints, long double heightPoints, std::int32_t xResolution,
                     std::int32_t yResolution) {
  return {roundPixels(pointsToPixels(widthPoints, xResolution)),
          roundPixels(static_cast<float>(pointsToPixels(heightPoints, yResolution)))};
}

// The interpreter crops an EPS picture to the fractional box when the file
// gives one, its pixels rounded to the nearest, a half up.  The bitmap is
// made the size of that raster, which holds the whole box but for less than
// half a pixel.
std::int32_t cropPixels(double low, double high, std::int32_t resolution) {
  double extent = std::fabs(high - low);
  return saturateToInt32(std::floor(extent * resolution / 72.0 + 0.5));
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

// The page size a DSC document gives, or fallback.  cropped: the document
// is an EPS picture that the interpreter crops to the box of its header.
PixelSize documentPageSize(const DscDocument& document, bool cropped, PixelSize fallback, bool base72,
                           std::int32_t xResolution, std::int32_t yResolution) {
  std::int64_t width = 0;
  std::int64_t height = 0;
  if (document.bbox != nullptr && cropped) {
    const DscBBox& box = *document.bbox;
    bool fromOrigin = box.llx == 0 && box.lly == 0;
    if (!fromOrigin && base72) return fallback;
    if (const DscRealBBox* fine = document.hiResBBox) {
      return {cropPixels(fine->llx, fine->urx, xResolution), cropPixels(fine->lly, fine->ury, yResolution)};
    }
    width = fromOrigin ? box.urx : std::llabs(static_cast<std::int64_t>(box.urx) - box.llx);
    height = fromOrigin ? box.ury : std::llabs(static_cast<std::int64_t>(box.ury) - box.lly);
    return pagePixels(width, height, xResolution, yResolution);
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

void measurePostScript(void* request, HostFile file) {
  void* info = readField<FilterFileInfo::info>(request);
  std::int32_t flags = readField<FilterFileInfo::optionFlags>(request);
  std::int32_t xResolution = readField<FilterFileInfo::xResolution>(request);
  std::int32_t yResolution = readField<FilterFileInfo::yResolution>(request);
  bool base72 = (flags & FilterFileInfo::kBase72) != 0;

  std::int32_t pageCount = 1;
  std::int64_t base = base72 ? 72 : 96;
  PixelSize size{letterPixels(xResolution, base, kLetterWidth), letterPixels(yResolution, base, kLetterHeight)};

  DscDocument* document = nullptr;
  if (DscFeedHostFile(file, flags, &document) == 1) {
    // The interpreter crops an EPS picture to the box of its header only; one
    // whose box comes from the trailer or the defaults is drawn from the
    // origin like any page.
    bool cropped = document->epsVersionLine && document->bbox != nullptr && !document->bboxDeferred;
    if (document->bbox == nullptr && document->defaultPageBBox != nullptr) {
      document->bbox = document->defaultPageBBox;
      document->defaultPageBBox = nullptr;
    }
    // A count that does not fit the record's signed field is no count.
    if (document->pagesDeclared != 0 &&
        document->pagesDeclared <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      pageCount = static_cast<std::int32_t>(document->pagesDeclared);
    }
    if (document->isDsc) size = documentPageSize(*document, cropped, size, base72, xResolution, yResolution);
    DscRelease(document);
  }

  void* pageOptions = readField<FilterFileInfo::pageOptions>(request);
  std::int32_t page = readField<PageOptions::pageNumber>(pageOptions);
  if (page > pageCount) {
    page = pageCount;
    writeField<PageOptions::pageNumber>(pageOptions, page);
  } else if (page < 1) {
    page = 1;
    writeField<PageOptions::pageNumber>(pageOptions, page);
  }
  writeField<FileInfoRecord::pageCount>(info, pageCount);
  writeField<FileInfoRecord::width>(info, size.width);
  writeField<FileInfoRecord::height>(info, size.height);
  writeField<FileInfoRecord::currentPage>(info, page);
  writeField<FileInfoRecord::format>(info, FileInfoRecord::kFormatPostScript);
}

}  // namespace pdffilter
