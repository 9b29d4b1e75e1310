#include "interp/RenderRuns.h"

#include <cstdio>

#include "base/PixelRounding.h"
#include "base/Result.h"
#include "interp/DisplayFormat.h"
#include "interp/FontMap.h"
#include "interp/RunSpec.h"
#include "pdfread/PdfPageQuery.h"

namespace pdffilter {

namespace {

constexpr int kTolerated[] = {gserror::kQuit, gserror::kIoError, gserror::kTypeCheck, gserror::kInvalidExit};

constexpr char kRunText[] = "(%s) run\n";

// The device is sized to the media box; the interpreter is told to use the
// crop box itself (-dUseCropBox).
constexpr bool kSizeFromCropBox = false;

}  // namespace

Result renderPdf(RenderRequest& request) {
  PreparedRun run;
  Result prepared = prepareRun(request, RunKind::Pdf, &run);
  if (prepared != kSuccess) return prepared;

  const std::int32_t xResolution = request.xResolution;
  const std::int32_t yResolution = request.yResolution;
  const char* password = request.password;
  PdfPageInfo page{};
  // The module's own page is its image: one of gray levels keeps them.
  page.bitsPerPixel = request.ownFile ? -1 : 0;
  Result measured = queryPdfPage(run.pathText, &page, xResolution, yResolution, run.page,
                                 password[0] != 0 ? password : nullptr, kSizeFromCropBox);
  if (measured < 1) return measured;
  const auto width = roundPixels(page.width);
  const auto height = roundPixels(page.height);

  char runText[kEscapedPathSize + sizeof kRunText];
  std::snprintf(runText, sizeof runText, kRunText, run.escapedName);

  request.results.defaultFontsCleared = true;
  char fontsFolder[kFontsFolderSize] = {};
  findFontsFolder(fontsFolder);

  const std::int32_t widthPoints = pixelsToPoints(width, xResolution);
  const std::int32_t heightPoints = pixelsToPoints(height, yResolution);
  if (widthPoints < 0 || heightPoints < 0) return kBadRequest;
  const std::int32_t bits = request.bitsPerPixel;

  ArgumentList args;
  bool built =
      args.add("-dNOPAUSE") &&
      args.add("-dDisplayFormat=%u", page.grayImage ? displayFormatForGrayPage(bits) : displayFormatFor(bits)) &&
      args.add("-dBitsPerPixel=%d", bits) && args.add("-dTextAlphaBits=%d", alphaBits(bits, request.textAlphaBits)) &&
      args.add("-dGraphicsAlphaBits=%d", alphaBits(bits, request.graphicsAlphaBits)) &&
      args.add("-dDEVICEXRESOLUTION=%d", xResolution) && args.add("-dDEVICEYRESOLUTION=%d", yResolution) &&
      args.add("-dUseCropBox") && args.add("-dDEVICEWIDTHPOINTS=%d", widthPoints) &&
      args.add("-dDEVICEHEIGHTPOINTS=%d", heightPoints) && args.add("-dFirstPage=%d", run.page) &&
      args.add("-dLastPage=%d", run.page) && args.add("-sPDFPassword=%s", password) &&
      args.add("%s", request.noCieColor ? "-dNOPAUSE" : "-dUseCIEColor");
  // "-I" with nothing after it would take the next argument as its folder.
  built = built && (run.includePath[0] != 0 ? args.add("-I%s", run.includePath) : args.add("-dNOPAUSE"));
  built = built && args.add("-dQUIET") && addFontSetting(args, fontsFolder);
  if (!built) return kFailure;

  return executeRun({.request = &request,
                     .run = &run,
                     .arguments = &args,
                     .runText = runText,
                     .tolerated = kTolerated,
                     .bindFailure = kInterpreterRefused,
                     .kind = RunKind::Pdf});
}

}  // namespace pdffilter
