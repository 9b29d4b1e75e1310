#include "boundary/RecordDecoding.h"

#include <cstring>

#include "base/HostOperations.h"
#include "base/HostRecords.h"
#include "base/Result.h"

namespace pdffilter {

namespace {

template <typename Fn, typename F>
Fn operation(const void* record) {
  return reinterpret_cast<Fn>(readField<F>(record));
}

// A byte-text area of a record as terminated text, whatever the host left
// in its last byte.
template <typename F, std::size_t Size>
void copyText(const void* record, char (&out)[Size]) {
  static_assert(F::width < Size);
  std::memcpy(out, fieldAddress<F>(record), F::width);
  out[F::width] = 0;
}

const ImageRecordAccess kImageRecordAccess = {decodeImageDescription, storeImageResolutions};

}  // namespace

BitmapFields decodeBitmapFields(const HostBitmap* bitmap) {
  BitmapFields fields;
  fields.width = readField<HostBitmapFields::width>(bitmap);
  fields.height = readField<HostBitmapFields::height>(bitmap);
  fields.bitsPerPixel = readField<HostBitmapFields::bitsPerPixel>(bitmap);
  fields.bytesPerLine = readField<HostBitmapFields::bytesPerLine>(bitmap);
  fields.topRowFirst = readField<HostBitmapFields::rowOrder>(bitmap) == HostBitmapFields::kTopRowFirst;
  return fields;
}

void decodeSaveRequest(void* record, SaveRecord* request) {
  request->fileName = readField<FilterSaveParams::fileName>(record);
  request->bitmap = readField<FilterSaveParams::bitmap>(record);
  if (request->bitmap != nullptr) request->bitmapFields = decodeBitmapFields(request->bitmap);
  request->bitsPerPixel = readField<FilterSaveParams::bitsPerPixel>(record);
  request->format = readField<FilterSaveParams::format>(record);
  request->saveFlags = readField<FilterSaveParams::saveFlags>(record);
  request->passThrough1 = readField<FilterSaveParams::passThrough1>(record);
  request->passThrough2 = readField<FilterSaveParams::passThrough2>(record);
  request->qualityFactor = readField<FilterSaveParams::qualityFactor>(record);
  copyText<FilterSaveParams::userPassword>(record, request->userPassword);
  copyText<FilterSaveParams::ownerPassword>(record, request->ownerPassword);
  request->use128 = readField<FilterSaveParams::use128>(record);
  request->permissions = readField<FilterSaveParams::permissions>(record);
  if (const void* options = readField<FilterSaveParams::saveOptions>(record); options != nullptr) {
    request->optionFlags = readField<SaveOptions::flags>(options);
    request->pageNumber = readField<SaveOptions::pageNumber>(options);
  }
  request->prepareImage = operation<PrepareImageFn, FilterSaveParams::prepareImage>(record);
  request->releaseImage = operation<ReleaseImageFn, FilterSaveParams::releaseImage>(record);
  request->fetchRows = operation<FetchRowsFn, FilterSaveParams::fetchRows>(record);
  request->saveToFile = operation<SaveToFileFn, FilterSaveParams::saveToFile>(record);
  request->saveToMemory = operation<SaveToMemoryFn, FilterSaveParams::saveToMemory>(record);
  request->getSaveOptions = operation<GetSaveOptionsFn, FilterSaveParams::getSaveOptions>(record);
  request->setSaveOptions = operation<SetSaveOptionsFn, FilterSaveParams::setSaveOptions>(record);
  request->imageRecords = imageRecordAccess();
  request->hostRecord = static_cast<HostSaveRequest*>(record);
}

void storeSaveResults(void* record, const SaveRecord& request) {
  writeField<FilterSaveParams::saveFlags>(record, request.saveFlags);
}

ImageDescription decodeImageDescription(const HostImageRecord* record) {
  ImageDescription image;
  image.width = readField<ImageInfo::width>(record);
  image.height = readField<ImageInfo::height>(record);
  image.bytesPerLine = readField<ImageInfo::bytesPerLine>(record);
  image.xResolution = readField<ImageInfo::xResolution>(record);
  image.yResolution = readField<ImageInfo::yResolution>(record);
  return image;
}

void storeImageResolutions(HostImageRecord* record, std::int32_t xResolution, std::int32_t yResolution) {
  writeField<ImageInfo::xResolution>(record, xResolution);
  writeField<ImageInfo::yResolution>(record, yResolution);
}

const ImageRecordAccess* imageRecordAccess() { return &kImageRecordAccess; }

bool loadRefused(const void* record) {
  const void* options = readField<FilterLoadParams::loadOptions>(record);
  return options != nullptr && (readField<LoadOptions::loadOptionFlags>(options) & LoadOptions::kRefuseLoad) != 0;
}

void decodeLoadRequest(const void* record, RenderRequest* request) {
  request->fileName = readField<FilterLoadParams::fileName>(record);
  if (const void* pageOptions = readField<FilterLoadParams::pageOptions>(record); pageOptions != nullptr) {
    request->page = readField<PageOptions::pageNumber>(pageOptions);
  }
  request->getResourceFolder = readField<FilterLoadParams::getResourceFolder>(record);
  request->xResolution = readField<FilterLoadParams::xResolution>(record);
  request->yResolution = readField<FilterLoadParams::yResolution>(record);
  request->textAlphaBits = readField<FilterLoadParams::textAlphaBits>(record);
  request->graphicsAlphaBits = readField<FilterLoadParams::graphicsAlphaBits>(record);
  copyText<FilterLoadParams::password>(record, request->password);
  const std::int32_t loadFlags = readField<FilterLoadParams::loadFlags>(record);
  request->fixedMedia = (loadFlags & FilterLoadParams::kFixedMedia) != 0;
  request->noCieColor = (loadFlags & FilterLoadParams::kNoCieColor) != 0;
  request->defaultFonts = readField<FilterLoadParams::defaultFonts>(record) != 0;

  void* info = readField<FilterLoadParams::info>(record);
  if (info != nullptr) {
    request->pdfFile = readField<FileInfoRecord::format>(info) == FileInfoRecord::kFormatPdf;
    request->bitsPerPixel = readField<FileInfoRecord::bitsPerPixel>(info);
    request->pageCount = readField<FileInfoRecord::pageCount>(info);
  }

  PageDelivery& delivery = request->delivery;
  delivery.bitmap = readField<FilterLoadParams::bitmap>(record);
  if (delivery.bitmap != nullptr) delivery.bitmapFields = decodeBitmapFields(delivery.bitmap);
  delivery.deliverRows = readField<FilterLoadParams::deliverRows>(record);
  delivery.info = static_cast<HostFileInfo*>(info);
  delivery.userData = readField<FilterLoadParams::userData>(record);
}

void storeLoadResults(void* record, const RunResults& results) {
  if (results.fixedMediaSet) {
    writeField<FilterLoadParams::loadFlags>(
        record, readField<FilterLoadParams::loadFlags>(record) | FilterLoadParams::kFixedMedia);
  }
  if (results.defaultFontsCleared) writeField<FilterLoadParams::defaultFonts>(record, 0);
  if (results.toleratedError && readField<FilterLoadParams::loadStatus>(record) == 1) {
    writeField<FilterLoadParams::loadStatus>(record, kUnreadable);
  }
}

DeleteRequest decodeDeleteRequest(const void* record) {
  DeleteRequest request;
  request.fileName = readField<FilterDeleteParams::fileName>(record);
  request.pageNumber = readField<FilterDeleteParams::pageNumber>(record);
  return request;
}

}  // namespace pdffilter
