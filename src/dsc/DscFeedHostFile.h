#pragma once

// Feeds the start of an open host file to the DSC parser for the info
// request: at most 4 + 4 + 5 x 1024 bytes are read, whatever the file's size,
// and the last 8 KB when the header deferred a value to the trailer.
#include <cstdint>

#include "base/HostKernel.h"
#include "base/Result.h"
#include "dsc/DscDocument.h"

namespace pdffilter {

constexpr std::uint32_t kDscFeedBlockSize = 1024;
constexpr int kDscFeedBlocks = 5;
// When the header deferred the page count or the box to the trailer and the
// feed did not reach it, the trailer is looked for in this many bytes at
// the end of the text.
constexpr std::uint32_t kDscTrailerReadSize = 8192;

// kSuccess hands over the document; kReadFailed (a host read failed),
// kOutOfMemory (no memory for the document) and kDscFailed (the parser
// failed) leave none.
// optionFlags is the info request's option flags word: when it is not 0,
// feeding goes on past "%%EndComments" as far as the five blocks reach.  It
// also goes on for a page (no EPS) whose header gives neither a box nor a
// medium, so that the defaults and the first page may give its size.
Result DscFeedHostFile(HostFile file, std::int32_t optionFlags, DscDocument** document);

// Releases a document that DscFeedHostFile handed over.
void DscRelease(DscDocument* document);

}  // namespace pdffilter
