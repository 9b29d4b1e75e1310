#include "interp/RenderRuns.h"

#include <cstdio>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "interp/DisplayFormat.h"
#include "interp/RunSpec.h"

namespace pdffilter {

namespace {

constexpr int kTolerated[] = {gserror::kQuit, gserror::kUndefined, gserror::kIoError, gserror::kSyntaxError};

// Lets only the page after `count` earlier pages through to the device and
// erases every other page.  Pages shown by copypage and the device's own
// deactivation are not output.
constexpr char kPageSelector[] =
    "<< /EndPage { 0 eq {\n%d eq\t\ndup not { erasepage } if\n} { pop false } ifelse\n} bind\n>> setpagedevice";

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

  char selector[sizeof kPageSelector + 16];
  bool select = false;
  if (void* info = readField<FilterLoadParams::info>(request)) {
    select = readField<FileInfoRecord::pageCount>(info) > 1;
  }
  if (select) std::snprintf(selector, sizeof selector, kPageSelector, run.page - 1);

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
