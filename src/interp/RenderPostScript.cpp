#include "interp/RenderRuns.h"

#include <cstdio>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "interp/DisplayFormat.h"
#include "interp/InterpreterInstance.h"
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

// `.runEPS` is not reachable from a run text in every interpreter; where
// it is not, `run` recognises an EPS file itself.
constexpr char kRunText[] = "/.runEPS where { pop (%s) .runEPS } { (%s) run } ifelse\n";

}  // namespace

Result renderPostScript(void* request) {
  PreparedRun run;
  Result prepared = prepareRun(request, &run, false);
  if (prepared != kSuccess) return prepared;

  char runText[2 * kEscapedPathSize + sizeof kRunText];
  std::snprintf(runText, sizeof runText, kRunText, run.escapedName, run.escapedName);

  char fontsFolder[kFontsFolderSize] = {};
  bool defaultFonts = readField<FilterLoadParams::defaultFonts>(request) != 0;
  if (!defaultFonts) findFontsFolder(fontsFolder);

  HostBitmap* bitmap = readField<FilterLoadParams::bitmap>(request);
  if (bitmap == nullptr) return kBadRequest;
  const std::int32_t bits = requestBits(request);
  const std::int32_t xResolution = readField<FilterLoadParams::xResolution>(request);
  const std::int32_t yResolution = readField<FilterLoadParams::yResolution>(request);
  const std::int32_t widthPoints = pixelsToPoints(readField<HostBitmapFields::width>(bitmap), xResolution);
  const std::int32_t heightPoints = pixelsToPoints(readField<HostBitmapFields::height>(bitmap), yResolution);
  if (widthPoints < 0 || heightPoints < 0) return kBadRequest;
  const std::int32_t loadFlags = readField<FilterLoadParams::loadFlags>(request);

  ArgumentList args;
  bool built =
      args.add("%s", defaultFonts ? "-dNOPAUSE" : "-dNOPLATFONTS") &&
      args.add("-dDisplayFormat=%u", displayFormatFor(bits)) &&
      args.add("-dTextAlphaBits=%d", alphaBits(bits, readField<FilterLoadParams::textAlphaBits>(request))) &&
      args.add("-dGraphicsAlphaBits=%d", alphaBits(bits, readField<FilterLoadParams::graphicsAlphaBits>(request))) &&
      args.add("-dFIXEDRESOLUTION") && args.add("-dDEVICEXRESOLUTION=%d", xResolution) &&
      args.add("-dDEVICEYRESOLUTION=%d", yResolution) &&
      args.add("%s", (loadFlags & FilterLoadParams::kNoCieColor) != 0 ? "-dNOPAUSE" : "-dUseCIEColor") &&
      args.add("-dDEVICEWIDTHPOINTS=%d", widthPoints) && args.add("-dDEVICEHEIGHTPOINTS=%d", heightPoints) &&
      args.add("%s", (loadFlags & FilterLoadParams::kFixedMedia) != 0 ? "-dFIXEDMEDIA" : "-dEPSCrop") &&
      args.add("-dBitsPerPixel=%d", bits);
  // "-I" with nothing after it would take the next argument as its folder.
  built = built && (run.includePath[0] != 0 ? args.add("-I%s", run.includePath) : args.add("-dNOPAUSE"));
  built =
      built && args.add("-dQUIET") && (defaultFonts ? args.add("-dNOPAUSE") : args.add("-sFONTPATH=%s", fontsFolder));
  if (!built) return kFailure;

  char selector[sizeof kPageSelector + sizeof kRunEndedMark + 16];
  bool select = false;
  if (void* info = readField<FilterLoadParams::info>(request)) {
    select = readField<FileInfoRecord::pageCount>(info) > 1;
  }
  if (select) {
    if (!args.add("-dFirstPage=%d", run.page) || !args.add("-dLastPage=%d", run.page)) return kFailure;
    std::snprintf(selector, sizeof selector, kPageSelector, run.page, kRunEndedMark);
  }

  RunSpec spec{request,
               &run,
               &args,
               select ? selector : nullptr,
               runText,
               kTolerated,
               static_cast<int>(sizeof kTolerated / sizeof kTolerated[0]),
               kInterpreterUnboundPs,
               false};
  return executeRun(spec);
}

}  // namespace pdffilter
