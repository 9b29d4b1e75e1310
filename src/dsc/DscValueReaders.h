#pragma once

// Readers of the values that several sections share: boxes, orientation,
// page order, page count and the viewing matrix.  Each gives kDscLineDone
// whether or not a value was stored, kDscStop when the policy asked to stop
// or kDscNoMemory.  offset is where the value starts in the current line.
#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

DscLineResult DscReadBBox(DscDocument* document, DscBBox** target, std::uint32_t offset);
// The four reals of a box as written, into a target released first; no
// query (the rounded box of the same line raised any), nothing stored when
// fewer than four are readable.
DscLineResult DscReadRealBBox(DscDocument* document, DscRealBBox** target, std::uint32_t offset);
// Coordinates beyond this are not taken as a fractional box.
constexpr double kDscLargestPoints = 1.0e7;
DscLineResult DscReadOrientation(DscDocument* document, std::int32_t* target, std::uint32_t offset);
DscLineResult DscReadPageOrder(DscDocument* document);
DscLineResult DscReadPages(DscDocument* document);
DscLineResult DscReadMatrix(DscDocument* document, DscMatrix** target);

// The value at offset is deferred to the trailer: "(atend)", or a bare
// "atend" (which is put to the policy first).  answer receives the policy's
// answer for the bare form (1 when there was no query).
bool DscIsDeferred(DscDocument* document, std::uint32_t offset, std::int32_t* answer);

// The offset of the first byte after blanks from offset on.
std::uint32_t DscSkipBlanks(const DscDocument* document, std::uint32_t offset);

}  // namespace pdffilter
