/*
 * Copies the host's save request field by field into a SaveRecord and runs saveDocument on it. The
 * copy gives the writer typed function pointers and terminated passwords in place of raw record
 * fields. Only the save flags travel back to the host's record afterwards.
 */
#include <cstring>

#include "base/HostOperations.h"
#include "base/HostRecords.h"
#include "boundary/Requests.h"
#include "pdfwrite/SaveDocument.h"
#include "pdfwrite/SaveRecord.h"

namespace pdffilter {

namespace {

// F selects the record field and Fn the function type to read it as. The cast is unchecked, so
// each pair must match the host's real signature and calling convention.
template <typename Fn, typename F>
Fn operation(const void* request) {
  return reinterpret_cast<Fn>(readField<F>(request));
}

// A password area of the host's record as terminated text, whatever the
// host left in its last byte.
template <typename F>
void copyPassword(const void* request, char (&out)[SaveRecord::kPasswordSize]) {
  // Keeps the terminator written at index F::width inside the array; a field as wide as the array
  // would not compile.
  static_assert(F::width < SaveRecord::kPasswordSize);
  std::memcpy(out, fieldAddress<F>(request), F::width);
  out[F::width] = 0;
}

}  // namespace

Result saveRequest(void* request) {
  SaveRecord record;
  record.fileName = readField<FilterSaveParams::fileName>(request);
  record.bitmap = readField<FilterSaveParams::bitmap>(request);
  record.bitsPerPixel = readField<FilterSaveParams::bitsPerPixel>(request);
  record.format = readField<FilterSaveParams::format>(request);
  record.saveFlags = readField<FilterSaveParams::saveFlags>(request);
  record.passThrough1 = readField<FilterSaveParams::passThrough1>(request);
  record.passThrough2 = readField<FilterSaveParams::passThrough2>(request);
  record.qualityFactor = readField<FilterSaveParams::qualityFactor>(request);
  copyPassword<FilterSaveParams::userPassword>(request, record.userPassword);
  copyPassword<FilterSaveParams::ownerPassword>(request, record.ownerPassword);
  record.use128 = readField<FilterSaveParams::use128>(request);
  record.permissions = readField<FilterSaveParams::permissions>(request);
  // The options are optional: without them optionFlags and pageNumber keep the values that
  // SaveRecord starts with.
  if (const void* options = readField<FilterSaveParams::saveOptions>(request); options != nullptr) {
    record.optionFlags = readField<SaveOptions::flags>(options);
    record.pageNumber = readField<SaveOptions::pageNumber>(options);
  }
  record.prepareImage = operation<PrepareImageFn, FilterSaveParams::prepareImage>(request);
  record.releaseImage = operation<ReleaseImageFn, FilterSaveParams::releaseImage>(request);
  record.fetchRows = operation<FetchRowsFn, FilterSaveParams::fetchRows>(request);
  record.saveToFile = operation<SaveToFileFn, FilterSaveParams::saveToFile>(request);
  record.saveToMemory = operation<SaveToMemoryFn, FilterSaveParams::saveToMemory>(request);
  record.getSaveOptions = operation<GetSaveOptionsFn, FilterSaveParams::getSaveOptions>(request);
  record.setSaveOptions = operation<SetSaveOptionsFn, FilterSaveParams::setSaveOptions>(request);
  // A pointer to the host's record, not a copy, so the request must stay valid until saveDocument
  // returns.
  record.hostRecord = request;

  // The record is passed as an object of its own, so changes to its flags do not reach the host
  // until they are copied below. That happens on failure results too, but not when an exception
  // leaves this function.
  Result result = saveDocument(record);
  // The flags the writer and the host's operations settled on stay in the
  // host's record.
  writeField<FilterSaveParams::saveFlags>(request, record.saveFlags);
  return result;
}

}  // namespace pdffilter
