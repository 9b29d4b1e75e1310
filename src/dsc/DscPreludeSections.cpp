/*
 * Finds the extents of the preview, defaults, prolog and setup sections, which are expected in
 * that order. Each handler serves two states: one waiting for its section and one inside it. When
 * the section is absent, the waiting state moves on to the next section's waiting state and asks
 * for the same line to be dispatched again, so one line can pass through several handlers. Inside
 * a section, lines move its end forward until an end comment or the start of a later section
 * closes it.
 */
#include "dsc/DscSections.h"

#include "dsc/DscLineText.h"
#include "dsc/DscSectionBlocks.h"
#include "dsc/DscValueReaders.h"

namespace pdffilter {

namespace {

// True for openers that must not close the current section although DscIsSectionStart matches
// them. Preview and defaults openers are always included; the flags add the later ones. The
// defaults handler passes neither flag, so "%%BeginProlog" closes it, while the setup handler
// passes both and is closed only by "%%Page:", "%%Trailer" or "%%EOF".
bool opensEarlierSection(const char* line, std::uint32_t length, bool prolog, bool setup) {
  return DscBeginsWith(line, length, "%%BeginPreview") || DscBeginsWith(line, length, "%%BeginDefaults") ||
         (prolog && DscBeginsWith(line, length, "%%BeginProlog")) ||
         (setup && DscBeginsWith(line, length, "%%BeginSetup"));
}

}  // namespace

DscLineResult DscPreviewLine(DscDocument* document) {
  document->lastCommentId = kDscIdNone;
  const char* line = document->line;
  std::uint32_t length = document->lineLength;
  if (document->scanState == ScanState::PrePreview) {
    // Empty lines ahead of the section belong to no section and leave the state alone.
    if (DscIsEmptyLine(line, length)) return kDscLineDone;
    if (!DscBeginsWith(line, length, "%%BeginPreview")) {
      document->scanState = ScanState::PreDefaults;
      return kDscDispatchAgain;
    }
    document->lastCommentId = 301;
    document->previewBegin = DscLineStart(document);
    // The end is set at once, so the section has a valid extent even if no further line follows.
    document->previewEnd = DscLineEnd(document);
    document->scanState = ScanState::Preview;
    return kDscLineDone;
  }
  // Must be tested before DscIsSectionStart, which matches this keyword too and would close the
  // preview.
  if (DscBeginsWith(line, length, "%%BeginPreview")) {
    // extends the section
  } else if (DscIsSectionStart(line, length)) {
    // The section ends before this line, which belongs to whatever comes next.
    document->previewEnd = DscLineStart(document);
    document->scanState = ScanState::PreDefaults;
    return kDscDispatchAgain;
  } else if (DscBeginsWith(line, length, "%%EndPreview")) {
    document->lastCommentId = 302;
    document->previewEnd = DscLineEnd(document);
    document->scanState = ScanState::PreDefaults;
    return kDscLineDone;
  } else if (length == 0 || line[0] != '%' || DscBeginsWith(line, length, "%%")) {
    // Preview lines are expected to start with a single "%". Others, empty ones included, are
    // reported but still count as part of the section. The length test comes first because it
    // guards line[0].
    document->lastCommentId = kDscIdUnknown;
    DscReportUnknown(document);
  }
  document->previewEnd = DscLineEnd(document);
  return kDscLineDone;
}

DscLineResult DscDefaultsLine(DscDocument* document) {
  document->lastCommentId = kDscIdNone;
  const char* line = document->line;
  std::uint32_t length = document->lineLength;
  if (document->scanState == ScanState::PreDefaults) {
    if (DscIsEmptyLine(line, length)) return kDscLineDone;
    if (!DscBeginsWith(line, length, "%%BeginDefaults")) {
      document->scanState = ScanState::PreProlog;
      return kDscDispatchAgain;
    }
    document->lastCommentId = 401;
    document->defaultsBegin = DscLineStart(document);
    document->defaultsEnd = DscLineEnd(document);
    document->scanState = ScanState::Defaults;
    return kDscLineDone;
  }
  // A repeated "%%BeginDefaults" or a late "%%BeginPreview" skips this block and merely extends
  // the section.
  if (DscBeginsWith(line, length, "%%") && !opensEarlierSection(line, length, false, false)) {
    DscLineResult result = kDscLineDone;
    if (DscIsSectionStart(line, length)) {
      document->defaultsEnd = DscLineStart(document);
      document->scanState = ScanState::PreProlog;
      return kDscDispatchAgain;
    }
    if (DscBeginsWith(line, length, "%%EndDefaults")) {
      document->lastCommentId = 402;
      document->defaultsEnd = DscLineEnd(document);
      document->scanState = ScanState::PreProlog;
      return kDscLineDone;
    }
    if (DscBeginsWith(line, length, "%%PageMedia:")) {
      document->lastCommentId = 704;
      // The values found here go to fields of the document; the page section hands the same
      // readers the fields of a page.
      DscReadPageMedia(document, &document->defaultMedia);
    } else if (DscBeginsWith(line, length, "%%PageOrientation:")) {
      document->lastCommentId = 705;
      result = DscReadOrientation(document, &document->orientation, 18);
    } else if (DscBeginsWith(line, length, "%%PageBoundingBox:")) {
      document->lastCommentId = 706;
      result = DscReadBBox(document, &document->defaultPageBBox, 18);
    } else if (DscBeginsWith(line, length, "%%ViewingOrientation:")) {
      document->lastCommentId = 708;
      result = DscReadMatrix(document, &document->viewingOrientation);
    } else {
      document->lastCommentId = kDscIdUnknown;
      DscReportUnknown(document);
    }
    if (result != kDscLineDone) return kDscNoMemory;
  }
  document->defaultsEnd = DscLineEnd(document);
  return kDscLineDone;
}

DscLineResult DscPrologLine(DscDocument* document) {
  document->lastCommentId = kDscIdNone;
  const char* line = document->line;
  std::uint32_t length = document->lineLength;
  if (document->scanState == ScanState::PreProlog) {
    // Unlike the other waiting states, this one does not skip empty lines: a line that starts no
    // other section opens the prolog.
    bool opens = DscBeginsWith(line, length, "%%BeginProlog");
    if (!opens && DscIsSectionStart(line, length)) {
      document->scanState = ScanState::PreSetup;
      return kDscDispatchAgain;
    }
    // A prolog without "%%BeginProlog" begins at its first line.
    document->lastCommentId = 501;
    document->prologBegin = DscLineStart(document);
    document->prologEnd = DscLineEnd(document);
    document->scanState = ScanState::Prolog;
    // Without "%%BeginProlog" the first line is already content and goes on below, since it may be
    // a block comment to track or even "%%EndProlog".
    if (opens) return kDscLineDone;
  }
  if (DscBeginsWith(line, length, "%%") && !opensEarlierSection(line, length, true, false)) {
    if (DscIsSectionStart(line, length)) {
      document->prologEnd = DscLineStart(document);
      document->scanState = ScanState::PreSetup;
      // The state is already changed when the blocks are checked, and a true result stops the
      // parse instead of passing the line on.
      return DscCheckBlocks(document) ? kDscStop : kDscDispatchAgain;
    }
    if (DscBeginsWith(line, length, "%%EndProlog")) {
      document->lastCommentId = 502;
      document->prologEnd = DscLineEnd(document);
      document->scanState = ScanState::PreSetup;
      return DscCheckBlocks(document) ? kDscStop : kDscLineDone;
    }
    if (!DscTrackBlock(document, DscBlockKinds::All)) {
      document->lastCommentId = kDscIdUnknown;
      DscReportUnknown(document);
    }
  }
  document->prologEnd = DscLineEnd(document);
  return kDscLineDone;
}

DscLineResult DscSetupLine(DscDocument* document) {
  document->lastCommentId = kDscIdNone;
  const char* line = document->line;
  std::uint32_t length = document->lineLength;
  if (document->scanState == ScanState::PreSetup) {
    if (DscIsEmptyLine(line, length)) return kDscLineDone;
    if (!DscBeginsWith(line, length, "%%BeginSetup")) {
      document->scanState = ScanState::PrePage;
      return kDscDispatchAgain;
    }
    document->lastCommentId = 601;
    document->setupBegin = DscLineStart(document);
    document->setupEnd = DscLineEnd(document);
    document->scanState = ScanState::Setup;
    return kDscLineDone;
  }
  // Openers of the preview, defaults, prolog and setup are all treated as content here.
  if (DscBeginsWith(line, length, "%%") && !opensEarlierSection(line, length, true, true)) {
    if (DscIsSectionStart(line, length)) {
      document->setupEnd = DscLineStart(document);
      document->scanState = ScanState::PrePage;
      return DscCheckBlocks(document) ? kDscStop : kDscDispatchAgain;
    }
    if (DscBeginsWith(line, length, "%%EndSetup")) {
      document->lastCommentId = 602;
      document->setupEnd = DscLineEnd(document);
      document->scanState = ScanState::PrePage;
      return DscCheckBlocks(document) ? kDscStop : kDscLineDone;
    }
    if (DscTrackBlock(document, DscBlockKinds::FeatureAndResource)) {
      // depth moved
    } else if (DscBeginsWith(line, length, "%%Feature:")) {
      // For this comment and the three paper comments after it only the id is recorded; the value
      // is not read.
      document->lastCommentId = 603;
    } else if (DscBeginsWith(line, length, "%%PaperColor:")) {
      document->lastCommentId = 604;
    } else if (DscBeginsWith(line, length, "%%PaperForm:")) {
      document->lastCommentId = 605;
    } else if (DscBeginsWith(line, length, "%%PaperWeight:")) {
      document->lastCommentId = 606;
    } else if (DscBeginsWith(line, length, "%%PaperSize:")) {
      document->lastCommentId = 607;
      // Targets the same field as "%%PageMedia:" in the defaults section.
      DscReadPaperSize(document, &document->defaultMedia);
    } else {
      document->lastCommentId = kDscIdUnknown;
      DscReportUnknown(document);
    }
  }
  // Reached by lines that do not close the section, unknown comments and openers of earlier
  // sections included.
  document->setupEnd = DscLineEnd(document);
  return kDscLineDone;
}

}  // namespace pdffilter
