// The own-file reader that the incremental sections and the page deletion
// read a file of the writer's layout with, called in their order on the
// input as a host-managed file: verification, the page list, the last
// startxref, the writer block's fields and the trailer's encryption.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/GrowableArray.h"
#include "base/HostKernel.h"
#include "base/Result.h"
#include "host/kernel/HostKernelControl.h"
#include "pdfwrite/OwnFileReader.h"
#include "pdfwrite/TrailerEncryption.h"
#include "pdfwrite/WriterBlock.h"

using namespace pdffilter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hostKernelRegisterFile(u"fuzz-own.pdf", data, size, false);
  const HostFile file = HostFileOpen(u"fuzz-own.pdf", kOpenRead, kPermissionRead);
  if (file == kNoHostFile) std::abort();
  std::int32_t length = 0;
  if (verifyOwnFile(file, &length) == kSuccess) {
    if (length < 0 || static_cast<std::size_t>(length) != size) std::abort();
    std::int32_t pagesOffset = 0;
    std::int32_t pageCount = 0;
    GrowableArray<std::int32_t> pageObjects;
    if (readPageList(file, length, &pagesOffset, &pageCount, pageObjects) == kSuccess) {
      // The list is what the count says, and inside the layout's limits.
      if (pageCount < 0 || pageCount > kMaxPages || pageObjects.size() != static_cast<std::uint32_t>(pageCount)) {
        std::abort();
      }
      if (pagesOffset < 0 || pagesOffset >= length) std::abort();
    }
    pageObjects.release();
    std::int32_t previousXref = 0;
    if (readPreviousXref(file, length, &previousXref) == kSuccess) {
      if (previousXref < 0 || previousXref >= length) std::abort();
      TrailerEncryption encryption;
      (void)readTrailerEncryption(file, previousXref, length, &encryption);
    }
    std::int32_t value = 0;
    (void)readLastGroupBase(file, &value);
    (void)readSize(file, &value);
    std::uint8_t fields[WriterBlock::kFieldsSize];
    (void)readBlockFields(file, fields);
  }
  HostFileClose(file);
  if (hostKernelOpenFiles() != 0) std::abort();
  return 0;
}
