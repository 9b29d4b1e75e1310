#pragma once

// Feeds the start of an open host file to the DSC parser for the info
// request: at most 4 + 4 + 5 x 1024 bytes are read, whatever the file's size.
#include <cstdint>

#include "base/HostKernel.h"
#include "base/Result.h"
#include "dsc/DscDocument.h"

namespace pdffilter {

constexpr std::uint32_t kDscFeedBlockSize = 1024;
constexpr int kDscFeedBlocks = 5;

// kSuccess hands over the document; kReadFailed (a host read failed),
// kOutOfMemory (no memory for the document) and kDscFailed (the parser
// failed) leave none.
// optionFlags is the info request's option flags word: when it is not 0,
// feeding goes on past "%%EndComments" as far as the five blocks reach.
Result DscFeedHostFile(HostFile file, std::int32_t optionFlags, DscDocument** document);

// Releases a document that DscFeedHostFile handed over.
void DscRelease(DscDocument* document);

}  // namespace pdffilter
