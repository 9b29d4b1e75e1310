#pragma once

#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

// Feeds length bytes of the input, in file order.  Length 0 closes the
// input: the complete lines still buffered (after a stop) are read, a last
// line without terminator is not.  Returns -1 for an absent document or lack of memory, 1 when the
// parser stopped (not a DSC file, "%%EndComments" reached, or a policy
// answer), otherwise the identifier of the last comment recognised by this
// call.  Calls after the input was closed return 0.
std::int32_t DscScan(DscDocument* document, const void* data, std::uint32_t length);

// Scans a trailer read apart from the rest of the input: bytes that start
// with the "%%Trailer" line found at input offset `offset`, after the scan
// of the start of the input stopped or ran out.  Line reading starts afresh
// there, in the state before the trailer, even after the input was closed;
// hidden data and nested documents the earlier scan was inside are
// forgotten.  Returns as DscScan does.
std::int32_t DscScanTrailer(DscDocument* document, const void* data, std::uint32_t length, std::uint32_t offset);

}  // namespace pdffilter
