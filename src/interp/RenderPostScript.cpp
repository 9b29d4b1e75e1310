#include "interp/RenderRuns.h"

#include <cstdio>

#include "base/Result.h"
#include "interp/DisplayFormat.h"
#include "interp/FontMap.h"
#include "interp/InterpreterInstance.h"
#include "interp/PostScriptPageCut.h"
#include "interp/RunSpec.h"

namespace pdffilter {

namespace {

constexpr int kTolerated[] = {gserror::kQuit, gserror::kUndefined, gserror::kIoError, gserror::kSyntaxError};

// A multi-page document is run with the interpreter's own page range
// (-dFirstPage and -dLastPage, passed after the fifteen arguments), which
// interprets the pages before the wanted one without painting them and
// hands only the wanted one to the device.  The end-of-page procedure lets
// every showpage through to that range (copypage and the device's own
// deactivation put out nothing); the begin-page procedure ends the run as
// soon as the wanted page is out, telling the module so on the standard
// output first.  The count it is given never runs ahead of the pages put
// out (a new page device may only restart it), so the run never ends before
// the range's page.
constexpr char kPageSelector[] =
    "<< /EndPage { exch pop 0 eq } bind\n/BeginPage { %d eq { flush (%s) print flush quit } if } bind\n>> "
    "setpagedevice";
// A landscape page of a portrait document is turned a quarter clockwise
// onto the landscape medium that the bitmap is, at the start of every page.
constexpr char kTurningPageSelector[] =
    "<< /EndPage { exch pop 0 eq } bind\n/BeginPage { dup %d eq { flush (%s) print flush quit } if "
    "pop 0 currentpagedevice /PageSize get 1 get translate -90 rotate } bind\n>> setpagedevice";
constexpr char kTurnOnly[] =
    "<< /BeginPage { pop 0 currentpagedevice /PageSize get 1 get translate -90 rotate } bind >> setpagedevice";

// `.runEPS` is not reachable from a run text in every interpreter; where
// it is not, `run` recognises an EPS file itself.
constexpr char kRunText[] = "/.runEPS where { pop (%s) .runEPS } { (%s) run } ifelse\n";

// One run of the document: the whole file, or with a feed, the page cut
// out of it, which the interpreter sees as a document whose first page is
// the wanted one.
Result runDocument(RenderRequest& request, PreparedRun& run, PageCutFeed* feed, bool* retry) {
  char runText[2 * kEscapedPathSize + sizeof kRunText];
  std::snprintf(runText, sizeof runText, kRunText, run.escapedName, run.escapedName);

  char fontsFolder[kFontsFolderSize] = {};
  const bool defaultFonts = request.defaultFonts;
  if (!defaultFonts) findFontsFolder(fontsFolder);

  if (request.delivery.bitmap == nullptr) return kBadRequest;
  const BitmapFields& bitmap = request.delivery.bitmapFields;
  const std::int32_t bits = request.bitsPerPixel;
  const std::int32_t xResolution = request.xResolution;
  const std::int32_t yResolution = request.yResolution;
  const std::int32_t widthPoints = pixelsToPoints(bitmap.width, xResolution);
  const std::int32_t heightPoints = pixelsToPoints(bitmap.height, yResolution);
  if (widthPoints < 0 || heightPoints < 0) return kBadRequest;

  ArgumentList args;
  bool built = args.add("%s", defaultFonts ? "-dNOPAUSE" : "-dNOPLATFONTS") &&
               args.add("-dDisplayFormat=%u", displayFormatFor(bits)) &&
               args.add("-dTextAlphaBits=%d", alphaBits(bits, request.textAlphaBits)) &&
               args.add("-dGraphicsAlphaBits=%d", alphaBits(bits, request.graphicsAlphaBits)) &&
               args.add("-dFIXEDRESOLUTION") && args.add("-dDEVICEXRESOLUTION=%d", xResolution) &&
               args.add("-dDEVICEYRESOLUTION=%d", yResolution) &&
               args.add("%s", request.noCieColor ? "-dNOPAUSE" : "-dUseCIEColor") &&
               args.add("-dDEVICEWIDTHPOINTS=%d", widthPoints) && args.add("-dDEVICEHEIGHTPOINTS=%d", heightPoints) &&
               args.add("%s", request.fixedMedia ? "-dFIXEDMEDIA" : (request.cropToBox ? "-dEPSCrop" : "-dNOPAUSE")) &&
               args.add("-dBitsPerPixel=%d", bits);
  // "-I" with nothing after it would take the next argument as its folder.
  built = built && (run.includePath[0] != 0 ? args.add("-I%s", run.includePath) : args.add("-dNOPAUSE"));
  built = built && args.add("-dQUIET") && (defaultFonts ? args.add("-dNOPAUSE") : addFontSetting(args, fontsFolder));
  if (!built) return kFailure;

  // The cut is selected as its first page exactly as the whole document is
  // selected at its page, so that the interpreter draws it alike.
  char selector[sizeof kTurningPageSelector + sizeof kRunEndedMark + 16];
  const bool select = request.pageCount > 1;
  const std::int32_t page = feed != nullptr ? 1 : run.page;
  if (select) {
    if (!args.add("-dFirstPage=%d", page) || !args.add("-dLastPage=%d", page)) return kFailure;
    std::snprintf(selector, sizeof selector, request.turnPage ? kTurningPageSelector : kPageSelector, page,
                  kRunEndedMark);
  } else if (request.turnPage) {
    std::snprintf(selector, sizeof selector, "%s", kTurnOnly);
  }

  return executeRun({.request = &request,
                     .run = &run,
                     .arguments = &args,
                     .pageSelector = select || request.turnPage ? selector : nullptr,
                     .runText = runText,
                     .tolerated = kTolerated,
                     .bindFailure = kInterpreterUnboundPs,
                     .kind = RunKind::PostScript,
                     .feed = feed != nullptr ? feedPageCut : nullptr,
                     .feedContext = feed,
                     .retry = retry});
}

}  // namespace

Result renderPostScript(RenderRequest& request) {
  PreparedRun run;
  Result prepared = prepareRun(request, RunKind::PostScript, &run);
  if (prepared != kSuccess) return prepared;

  // A later page of a document whose comments can be trusted is cut out
  // of it; whenever the cut run does not end well, the whole document runs
  // as it would have without it.
  if (request.pageCount > 1 && run.page > 1 && postScriptPageJumpEnabled()) {
    HostFileHolder file(HostFileOpen(request.fileName, kOpenRead, kPermissionRead));
    PageCutFeed feed;
    feed.file = file.get();
    if (feed.file != kNoHostFile && DscPlanPageCut(feed.file, run.page, &feed.cut) == DscCutVerdict::kCut) {
      bool retry = false;
      Result cutResult = runDocument(request, run, &feed, &retry);
      if (!retry) {
        notePostScriptPageJump();
        return cutResult;
      }
    }
  }
  return runDocument(request, run, nullptr, nullptr);
}

}  // namespace pdffilter
