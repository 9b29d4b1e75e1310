#include "boundary/RecordDecoding.h"
#include "boundary/Requests.h"
#include "interp/KeptDocument.h"
#include "pdfwrite/SaveDocument.h"
#include "pdfwrite/SaveRecord.h"

namespace pdffilter {

Result saveRequest(void* request) {
  SaveRecord record;
  decodeSaveRequest(request, &record);
  // An interpreter of this thread that keeps the file open lets go of it
  // before the file changes.
  letGoOfKeptFile(record.fileName);
  Result result = saveDocument(record);
  // The flags the writer and the host's operations settled on stay in the
  // host's record.
  storeSaveResults(request, record);
  return result;
}

}  // namespace pdffilter
