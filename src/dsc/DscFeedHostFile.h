#pragma once

// Feeds the start of an open host file to the DSC parser for the info
// request: at most 4 + 4 + 5 x 1024 bytes are read, whatever the file's size,
// and the last 8 KB when the header deferred a value to the trailer; further
// up to a page asked for (below).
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
// The pages' own comments are looked for in this much of the text, read in
// blocks of the second size.
constexpr std::uint32_t kDscPageFeedLimit = 64u << 20;
constexpr std::uint32_t kDscPageFeedBlockSize = 8192;

// kSuccess hands over the document; kReadFailed (a host read failed),
// kOutOfMemory (no memory for the document), kDscFailed (the parser failed)
// and kFileTooLarge (the header left a value to the trailer, and the host
// cannot seek to the file's end: a file past 2 GiB) leave none.
// optionFlags is the info request's option flags word: when it is not 0,
// feeding goes on past "%%EndComments" as far as the five blocks reach.  It
// also goes on for a page (no EPS) whose header gives neither a box nor a
// medium, so that the defaults and the first page may give its size.
// pageWanted, when not 0, is the page the request asks for: the feed of a
// document (no EPS) goes on to the start of the next page, so that the
// comments of that page are read, as far as kDscPageFeedLimit bytes.
Result DscFeedHostFile(HostFile file, std::int32_t optionFlags, DscDocument** document, std::int32_t pageWanted = 0);

// Releases a document that DscFeedHostFile handed over.
void DscRelease(DscDocument* document);

}  // namespace pdffilter
