#include "pdfread/PdfPageQuery.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "pdfread/PageAttributes.h"
#include "pdfread/PdfArray.h"
#include "pdfread/PdfCatalog.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfPage.h"
#include "pdfread/PdfString.h"
#include "pdfread/streams/PdfStream.h"

namespace pdffilter {

namespace {

constexpr double kPerPoint = 1.0 / 72;

// The image of a page that shows one: the single entry of its XObject
// resources (the module's own pages name it Im1, Im2, ... by the order the
// pages were added), or none.
PdfObject singleImage(const PdfObject& resources) {
  const PdfObject xobjects = resources.dict()->find("XObject");
  if (!xobjects.isDict() || xobjects.dict()->length() != 1) return PdfObject();
  PdfObject image = xobjects.dict()->valueAt(0);
  return image.isStream() ? image : PdfObject();
}

// A colour table of gray entries only (red, green and blue alike in each of
// its first entries); a table that cannot be read is none.
bool grayTable(const PdfObject& table, std::int32_t entries) {
  constexpr std::int32_t kLargestTable = 3 * 256;
  std::uint8_t bytes[kLargestTable];
  std::int32_t wanted = 3 * entries;
  if (wanted < 3 || wanted > kLargestTable) return false;
  std::int32_t count = 0;
  if (table.isString()) {
    count = table.string()->length() < wanted ? table.string()->length() : wanted;
    std::memcpy(bytes, table.string()->data(), static_cast<std::size_t>(count));
  } else if (table.isStream()) {
    PdfStream* stream = table.stream();
    stream->restart();
    count = stream->readBlock(bytes, wanted);
  }
  if (count < wanted) return false;
  for (std::int32_t i = 0; i < wanted; i += 3) {
    if (bytes[i] != bytes[i + 1] || bytes[i] != bytes[i + 2]) return false;
  }
  return true;
}

// Whether an image's samples are gray levels: DeviceGray, or an Indexed
// space whose table holds only grays.
bool grayImage(const PdfDict& image, std::int32_t bits) {
  const PdfObject space = image.find("ColorSpace");
  if (space.isName("DeviceGray")) return true;
  if (!space.isArray()) return false;
  const PdfArray& array = *space.array();
  if (array.length() == 1) return array.at(0).isName("DeviceGray");
  if (array.length() != 4 || !array.at(0).isName("Indexed") || !array.at(1).isName("DeviceRGB")) return false;
  const PdfObject highest = array.at(2);
  if (!highest.isInt() || highest.integer() < 0 || bits < 1 || bits > 8) return false;
  const std::int32_t entries = highest.integer() + 1 < (1 << bits) ? highest.integer() + 1 : (1 << bits);
  return grayTable(array.at(3), entries);
}

// The depth of a page that shows one image: its BitsPerComponent, or 24
// for 8 bits marked as colour by ProcSet [/PDF /ImageC]; -1 when the page
// has no such image.  gray: its samples are gray levels.
std::int32_t imageDepth(const PdfObject& resources, bool* gray) {
  *gray = false;
  if (!resources.isDict()) return -1;
  std::int32_t depth = -1;
  const PdfObject image = singleImage(resources);
  const PdfDict* dict = image.isStream() ? image.stream()->dictionary() : nullptr;
  if (dict != nullptr) {
    const PdfObject bits = dict->find("BitsPerComponent");
    if (bits.isInt()) depth = bits.integer();
  }
  if (depth == 8) {
    const PdfObject procSet = resources.dict()->find("ProcSet");
    if (procSet.isArray() && procSet.array()->length() > 1 && procSet.array()->at(1).isName("ImageC")) depth = 24;
  }
  if (dict != nullptr && depth >= 1 && depth <= 8) *gray = grayImage(*dict, depth);
  return depth;
}

// The crop box as pages show it: one that reaches beyond the media box is
// cut to it (and then normalised); one inside it, or none, stands as given.
// A crop box that misses the media box altogether leaves the media box.
void clipCropBox(const PageAttributes& page, double out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = page.cropBox[i];
  if (out[0] == 0 && out[1] == 0 && out[2] == 0 && out[3] == 0) return;
  for (int axis = 0; axis < 2; ++axis) {
    const double cropLow = std::fmin(page.cropBox[axis], page.cropBox[axis + 2]);
    const double cropHigh = std::fmax(page.cropBox[axis], page.cropBox[axis + 2]);
    const double mediaLow = std::fmin(page.mediaBox[axis], page.mediaBox[axis + 2]);
    const double mediaHigh = std::fmax(page.mediaBox[axis], page.mediaBox[axis + 2]);
    if (cropLow >= mediaLow && cropHigh <= mediaHigh) continue;
    const double low = std::fmax(cropLow, mediaLow);
    const double high = std::fmin(cropHigh, mediaHigh);
    out[axis] = low < high ? low : mediaLow;
    out[axis + 2] = low < high ? high : mediaHigh;
  }
}

float pixels(double resolution, double from, double to) {
  return static_cast<float>(std::fabs(resolution * (to - from) * kPerPoint));
}

}  // namespace

Result queryPdfPage(const char* fileName, PdfPageInfo* info, std::int32_t xResolution, std::int32_t yResolution,
                    std::int32_t pageNumber, const char* password, bool useCropBox) {
  if (info == nullptr || fileName == nullptr) return kBadRequest;
  info->cropOriginY = 0;
  info->cropOriginX = 0;
  auto* name = new (std::nothrow) PdfString(fileName);
  if (name == nullptr) return kOutOfMemory;
  std::unique_ptr<PdfString> userPassword;
  if (password != nullptr) {
    userPassword.reset(new (std::nothrow) PdfString(password));
    if (userPassword == nullptr) {
      delete name;
      return kOutOfMemory;
    }
  }
  // The password opens the file as the user's or as the owner's; of the
  // pages only the one measured is kept.
  const std::int32_t kept = pageNumber < 1 ? 1 : pageNumber;
  std::unique_ptr<PdfDocument> document(new (std::nothrow)
                                            PdfDocument(name, userPassword.get(), userPassword.get(), -1, 0, kept));
  if (document == nullptr) {
    delete name;
    return kOutOfMemory;
  }
  if (!document->ok()) {
    if (document->tooLarge()) return kFileTooLarge;
    if (!document->encrypted()) return kUnreadable;
    return password == nullptr ? kPasswordMissing : kPasswordWrong;
  }
  const PdfCatalog& catalog = *document->catalog();
  info->pageCount = catalog.pageCount();
  // A tree without pages has no page to measure.
  if (catalog.pageCount() < 1) return kUnreadable;
  std::int32_t number = pageNumber < 1 ? 1 : (pageNumber > catalog.pageCount() ? catalog.pageCount() : pageNumber);
  const PageAttributes& page = catalog.page(number).attributes();

  info->grayImage = false;
  if (info->bitsPerPixel == -1) info->bitsPerPixel = imageDepth(page.resources, &info->grayImage);

  // A page in units of UserUnit points is drawn that many times larger.
  double rx = static_cast<float>(xResolution) * page.userUnit;
  double ry = static_cast<float>(yResolution) * page.userUnit;
  info->width = pixels(rx, page.mediaBox[0], page.mediaBox[2]);
  info->height = pixels(ry, page.mediaBox[1], page.mediaBox[3]);
  double crop[4];
  clipCropBox(page, crop);
  if (useCropBox) {
    if (crop[2] - crop[0] != 0) info->width = pixels(rx, crop[0], crop[2]);
    if (crop[3] - crop[1] != 0) info->height = pixels(ry, crop[1], crop[3]);
  }
  info->cropOriginX = static_cast<float>(rx * crop[0] * kPerPoint);
  info->cropOriginY = static_cast<float>(ry * crop[1] * kPerPoint);
  info->rotation = page.rotate;
  return kSuccess;
}

}  // namespace pdffilter
