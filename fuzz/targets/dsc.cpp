// The DSC parser, fed as the info request feeds it and as a caller with its
// own blocks would: first the whole input in blocks of a size its first
// byte chooses (closed, then finished), then the host-file feeder on the
// same bytes as a host-managed file, with and without the option flags
// that make it read past the header comments; and the picture box read
// from the file, which must be what the same bytes give in the blocks of the
// chosen size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/HostKernel.h"
#include "base/Result.h"
#include "dsc/DscDocument.h"
#include "dsc/DscFeedHostFile.h"
#include "dsc/DscFinish.h"
#include "dsc/DscPictureBox.h"
#include "dsc/DscScan.h"
#include "host/kernel/HostKernelControl.h"

using namespace pdffilter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  // 1 to 4096 bytes: line ends and comments fall across block edges.
  const std::size_t block = choice < 128 ? choice + 1u : (choice - 127u) * 32u;

  if (DscDocument* document = DscNew(nullptr)) {
    for (std::size_t at = 0; at < size;) {
      const std::size_t n = size - at < block ? size - at : block;
      if (DscScan(document, data + at, static_cast<std::uint32_t>(n)) == -1) break;
      at += n;
    }
    DscScan(document, nullptr, 0);
    DscFinish(document);
    DscFree(document);
  }

  hostKernelRegisterFile(u"fuzz-input.ps", data, size, (choice & 2) != 0);
  const HostFile file = HostFileOpen(u"fuzz-input.ps", kOpenRead, kPermissionRead);
  if (file == kNoHostFile) std::abort();
  DscDocument* fed = nullptr;
  // Bit 2 of the choice asks for a page, which reads on past the first
  // blocks to its comments.
  const std::int32_t page = (choice & 4) != 0 ? 1 + ((choice >> 3) & 7) : 0;
  if (DscFeedHostFile(file, (choice & 1) != 0 ? 1 : 0, &fed, page) == kSuccess) {
    if (fed == nullptr) std::abort();
    DscRelease(fed);
  }
  DscPictureBox read;
  if (!DscReadPictureBox(file, &read)) std::abort();  // a host-managed file always reads
  HostFileClose(file);
  if (hostKernelOpenFiles() != 0) std::abort();  // the feeder keeps no handle

  if (size < 4 || !isDscBinarySignature(data)) {
    DscPictureBoxScanner scanner;
    for (std::size_t at = 0; at < size;) {
      const std::size_t n = size - at < block ? size - at : block;
      if (!scanner.feed(data + at, static_cast<std::uint32_t>(n))) break;
      at += n;
    }
    scanner.finish();
    const DscPictureBox& fed = scanner.result();
    if (fed.found != read.found || fed.hasFine != read.hasFine ||
        std::memcmp(&fed.box, &read.box, sizeof fed.box) != 0 ||
        (fed.hasFine && std::memcmp(&fed.fine, &read.fine, sizeof fed.fine) != 0)) {
      std::abort();  // the blocks' edges changed the box
    }
  }
  return 0;
}
