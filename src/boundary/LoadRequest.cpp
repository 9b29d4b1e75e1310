#include "boundary/Requests.h"

#include "base/HostKernel.h"
#include "base/HostRecords.h"
#include "base/Result.h"
#include "boundary/FormatRecognition.h"
#include "boundary/RecordDecoding.h"
#include "interp/RenderRuns.h"

namespace pdffilter {

namespace {

// The picture files that the module does not render are refused before
// any interpreter is started.
Result checkFile(const char16_t* fileName) {
  HostFile file = HostFileOpen(fileName, kOpenRead, kPermissionRead);
  if (file == kNoHostFile) return kCannotOpen;
  std::uint8_t first[kPictureProbeSize];
  std::int32_t count = HostFileRead(file, first, kPictureProbeSize);
  HostFileClose(file);
  if (count < 0) return kReadFailed;
  if (isRejectedPicture(first, count)) return kNotRecognized;
  return kSuccess;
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
  Result checked = checkFile(request.fileName);
  if (checked != kSuccess) return checked;
  StoredResults stored(record, request.results);
  return request.pdfFile ? renderPdf(request) : renderPostScript(request);
}

}  // namespace pdffilter
