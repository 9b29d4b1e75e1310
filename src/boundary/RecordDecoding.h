#pragma once

// Every host record that the writer and the interpreter driver use is read
// into native values here, and what they leave for the host is written
// back here: the save request with its save options and bitmap, the image
// description that prepareImage hands out, the load request with its file
// information, page options and bitmap, and the delete request.  No layer
// below the boundary reads a record by offset.
#include <cstdint>

#include "base/DecodedRecords.h"
#include "interp/RenderRequest.h"
#include "pdfwrite/SaveRecord.h"

struct HostBitmap;

namespace pdffilter {

BitmapFields decodeBitmapFields(const HostBitmap* bitmap);

// ---- Save ------------------------------------------------------------------

// The save record, its save options and its bitmap; the host's operations
// and the boundary's access to the image description come with it.
void decodeSaveRequest(void* record, SaveRecord* request);
// The save flags that the writer and the host's operations settled on.
void storeSaveResults(void* record, const SaveRecord& request);

// The image description (an ImageInfo record), read and written.
ImageDescription decodeImageDescription(const HostImageRecord* record);
void storeImageResolutions(HostImageRecord* record, std::int32_t xResolution, std::int32_t yResolution);
// The two above, as the writer calls them.
const ImageRecordAccess* imageRecordAccess();

// ---- Load ------------------------------------------------------------------

// True when the load options refuse the load.
bool loadRefused(const void* record);
void decodeLoadRequest(const void* record, RenderRequest* request);
// What the run leaves in the load record: the fixed media bit, the default
// fonts word, the status word.
void storeLoadResults(void* record, const RunResults& results);

// ---- Delete ----------------------------------------------------------------

struct DeleteRequest {
  const char16_t* fileName = nullptr;
  std::int32_t pageNumber = 0;
};

DeleteRequest decodeDeleteRequest(const void* record);

}  // namespace pdffilter
