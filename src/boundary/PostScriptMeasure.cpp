#include "boundary/PostScriptMeasure.h"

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
long double pointsToPixels(std::int64_t points, std::int32_t resolution) {
  const double perPoint = 1.0 / 72.0;
  return static_cast<long double>(points) * resolution * perPoint;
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
  std::int32_t width = letterPixels(xResolution, base, kLetterWidth);
  std::int32_t height = letterPixels(yResolution, base, kLetterHeight);

  DscDocument* document = nullptr;
  if (DscFeedHostFile(file, flags, &document) == 1) {
    if (document->bbox == nullptr && document->defaultPageBBox != nullptr) {
      document->bbox = document->defaultPageBBox;
      document->defaultPageBBox = nullptr;
    }
    // A count that does not fit the record's signed field is no count.
    if (document->pagesDeclared != 0 &&
        document->pagesDeclared <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      pageCount = static_cast<std::int32_t>(document->pagesDeclared);
    }
    if (document->bbox != nullptr && document->isDsc) {
      const DscBBox& box = *document->bbox;
      if (box.llx == 0 && box.lly == 0) {
        width = roundPixels(pointsToPixels(box.urx, xResolution));
        height = roundPixels(static_cast<float>(pointsToPixels(box.ury, yResolution)));
      } else if (!base72) {
        std::int64_t boxWidth = std::llabs(static_cast<std::int64_t>(box.urx) - box.llx);
        std::int64_t boxHeight = std::llabs(static_cast<std::int64_t>(box.ury) - box.lly);
        width = roundPixels(pointsToPixels(boxWidth, xResolution));
        height = roundPixels(static_cast<float>(pointsToPixels(boxHeight, yResolution)));
      }
    }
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
  writeField<FileInfoRecord::width>(info, width);
  writeField<FileInfoRecord::height>(info, height);
  writeField<FileInfoRecord::currentPage>(info, page);
  writeField<FileInfoRecord::format>(info, FileInfoRecord::kFormatPostScript);
}

}  // namespace pdffilter
