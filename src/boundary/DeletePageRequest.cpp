#include "boundary/Requests.h"

#include "boundary/RecordDecoding.h"
#include "pdfwrite/PageDeletion.h"

namespace pdffilter {

Result deletePageRequest(void* request) {
  const DeleteRequest decoded = decodeDeleteRequest(request);
  return deletePage(decoded.fileName, decoded.pageNumber);
}

}  // namespace pdffilter
