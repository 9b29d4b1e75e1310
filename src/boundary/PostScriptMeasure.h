#pragma once

// The info request's measure of a PostScript or EPS file: page count and
// page size from the structuring comments at the start of the file (and in
// its trailer, when the header defers them there).
#include <cstdint>

#include "base/HostKernel.h"

namespace pdffilter {

// What the structuring comments give of a file's page.  The sides are wide
// enough to hold sizes that the host's fields cannot.
struct PostScriptPageSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int32_t pageCount = 1;
  // The size is the box of an EPS picture, to which the rendering run has
  // the interpreter crop it: the size measured is the size rendered.
  bool cropped = false;
  // The first line names an EPS version: the interpreter would crop the
  // file to a box it finds.
  bool picture = false;
  // A landscape page of a document that is not: the size is its medium
  // turned a quarter, and the run turns the page onto it so that it reads
  // upright.
  bool turned = false;
  // The picture's box lies off the origin: on the 72-dpi base the size is
  // the letter page instead, and the picture is not cropped.
  bool offOrigin = false;
  // The comments left the size or the page count to a trailer that the
  // host's file positions cannot reach: nothing else here is an answer.
  bool tooLarge = false;
};

// Whether the run has the interpreter crop the page that size measures (on
// the 96-dpi base) into a bitmap of the sides given: a picture whose box
// the measure took, unless the bitmap is the letter page that the 72-dpi
// base answers for a picture off the origin (and not the crop's size).  The
// load record does not say on which base the host measured; the bitmap it
// fills does.  A page that is no picture is left to the interpreter.
bool cropsToBox(const PostScriptPageSize& size, std::int32_t bitmapWidth, std::int32_t bitmapHeight,
                std::int32_t xResolution, std::int32_t yResolution);

// Page page of the file (clamped to its pages) at the resolutions, on the
// base that optionFlags names (FilterFileInfo::kBase72): its own medium,
// box and orientation where its comments give them, the document's
// otherwise.  Both the info request and the load request measure through
// it.  Never fails: without comments that say more, one letter page.
PostScriptPageSize measurePostScriptFile(HostFile file, std::int32_t optionFlags, std::int32_t xResolution,
                                         std::int32_t yResolution, std::int32_t page);

// The info request's measure: sets pageCount, width, height (held at the
// int32 range), currentPage and format of the request's info record, and
// answers the size, which the request checks against the record's fields.
// Never fails.
PostScriptPageSize measurePostScript(void* request, HostFile file);

}  // namespace pdffilter
