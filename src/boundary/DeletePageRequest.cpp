/*
 * Unpacks the file name and page number from the host's delete record and returns deletePage's
 * result unchanged.
 */
#include "boundary/Requests.h"

#include "base/HostRecords.h"
#include "pdfwrite/PageDeletion.h"

namespace pdffilter {

Result deletePageRequest(void* request) {
  return deletePage(readField<FilterDeleteParams::fileName>(request),
                    readField<FilterDeleteParams::pageNumber>(request));
}

}  // namespace pdffilter
