#include "boundary/Requests.h"

#include "boundary/RecordDecoding.h"
#include "interp/KeptDocument.h"
#include "pdfwrite/PageDeletion.h"

namespace pdffilter {

Result deletePageRequest(void* request) {
  const DeleteRequest decoded = decodeDeleteRequest(request);
  // An interpreter of this thread that keeps the file open lets go of it
  // before the file changes.
  letGoOfKeptFile(decoded.fileName);
  return deletePage(decoded.fileName, decoded.pageNumber);
}

}  // namespace pdffilter
