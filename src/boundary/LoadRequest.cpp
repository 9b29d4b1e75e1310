#include "boundary/Requests.h"

#include "base/HostKernel.h"
#include "base/HostRecords.h"
#include "base/Result.h"
#include "boundary/FormatRecognition.h"
#include "boundary/PostScriptMeasure.h"
#include "boundary/RecordDecoding.h"
#include "interp/RenderRuns.h"

namespace pdffilter {

namespace {

// The picture files that the module does not render are refused before
// any interpreter is started.  For a PostScript or EPS file the measure of
// the info request decides whether the interpreter crops the page to the
// picture's box, so that the page rendered is the page measured.
Result checkFile(RenderRequest* request) {
  HostFile file = HostFileOpen(request->fileName, kOpenRead, kPermissionRead);
  if (file == kNoHostFile) return kCannotOpen;
  std::uint8_t first[kPictureProbeSize];
  std::int32_t count = HostFileRead(file, first, kPictureProbeSize);
  Result result = kSuccess;
  if (count < 0) {
    result = kReadFailed;
  } else if (isRejectedPicture(first, count)) {
    result = kNotRecognized;
  } else if (request->pdfFile) {
    HostFileSeek(file, 0, kSeekStart);
    request->ownFile = isOwnPdf(file);
  } else {
    constexpr std::int32_t kBase96 = 0;
    // Only a picture is cropped by the interpreter; one whose box the
    // measure did not take is not.
    PostScriptPageSize size =
        measurePostScriptFile(file, kBase96, request->xResolution, request->yResolution, request->page);
    if (size.tooLarge) result = kFileTooLarge;
    const BitmapFields& bitmap = request->delivery.bitmapFields;
    request->cropToBox = cropsToBox(size, bitmap.width, bitmap.height, request->xResolution, request->yResolution);
    request->turnPage = size.turned;
  }
  HostFileClose(file);
  return result;
}

// What the run leaves for the host reaches its record however the run
// ends.
class StoredResults {
 public:
  StoredResults(void* record, const RunResults& results) : record_(record), results_(results) {}
  StoredResults(const StoredResults&) = delete;
  StoredResults& operator=(const StoredResults&) = delete;
  ~StoredResults() { storeLoadResults(record_, results_); }

 private:
  void* record_;
  const RunResults& results_;
};

}  // namespace

Result loadRequest(void* record) {
  if (loadRefused(record)) return kLoadRefused;
  RenderRequest request;
  decodeLoadRequest(record, &request);
  if (request.fileName == nullptr) return kCannotOpen;
  Result checked = checkFile(&request);
  if (checked != kSuccess) return checked;
  StoredResults stored(record, request.results);
  return request.pdfFile ? renderPdf(request) : renderPostScript(request);
}

}  // namespace pdffilter
