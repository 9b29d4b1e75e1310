#pragma once

// Feeds the start of an open host file to the DSC parser for the info
// request: at most 4 + 4 + 5 x 1024 bytes are read, whatever the file's size.
#include <cstdint>

#include "base/HostKernel.h"
#include "dsc/DscDocument.h"

namespace pdffilter {

constexpr std::uint32_t kDscFeedBlockSize = 1024;
constexpr int kDscFeedBlocks = 5;

// Returns 1 and hands over the document, or -7 (a host read failed), -1 (no
// memory for the document) or -725 (the parser failed), with no document.
// optionFlags is the info request's option flags word: when it is not 0,
// feeding goes on past "%%EndComments" as far as the five blocks reach.
std::int32_t DscFeedHostFile(HostFile file, std::int32_t optionFlags, DscDocument** document);

// Releases a document that DscFeedHostFile handed over.
void DscRelease(DscDocument* document);

}  // namespace pdffilter
