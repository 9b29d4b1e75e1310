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

// After one of these codes executeRun still returns the delivery result if a page was emitted, but
// it turns a loadStatus of 1 into kUnreadable.
constexpr int kTolerated[] = {gserror::kQuit, gserror::kIoError, gserror::kTypeCheck, gserror::kInvalidExit};

// The device is sized to the media box; the interpreter is told to use the
// crop box itself (-dUseCropBox).
constexpr bool kSizeFromCropBox = false;

// The page device's first size: the interpreter sets it from every page it
// shows, so one instance serves pages of every size.
constexpr const char* kSizeArguments[] = {"-dDEVICEWIDTHPOINTS=", "-dDEVICEHEIGHTPOINTS=", nullptr};

}  // namespace

namespace {

// grayPage: a page of the module's own file whose image is gray levels,
// which the gray format keeps.
bool buildArguments(const RenderRequest& request, const PreparedRun& run, const char* fontsFolder, bool grayPage,
                    std::int32_t widthPoints, std::int32_t heightPoints, ArgumentList* args) {
  const std::int32_t bits = request.bitsPerPixel;
  bool built = args->add("-dNOPAUSE") &&
               args->add("-dDisplayFormat=%u", grayPage ? displayFormatForGrayPage(bits) : displayFormatFor(bits)) &&
               args->add("-dBitsPerPixel=%d", bits) &&
               args->add("-dTextAlphaBits=%d", alphaBits(bits, request.textAlphaBits)) &&
               args->add("-dGraphicsAlphaBits=%d", alphaBits(bits, request.graphicsAlphaBits)) &&
               args->add("-dDEVICEXRESOLUTION=%d", request.xResolution) &&
               args->add("-dDEVICEYRESOLUTION=%d", request.yResolution) && args->add("-dUseCropBox") &&
               args->add("-dDEVICEWIDTHPOINTS=%d", widthPoints) && args->add("-dDEVICEHEIGHTPOINTS=%d", heightPoints) &&
               args->add("-sPDFPassword=%s", request.password) &&
               args->add("%s", request.noCieColor ? "-dNOPAUSE" : "-dUseCIEColor");
  // "-I" with nothing after it would take the next argument as its folder.
  built = built && (run.includePath[0] != 0 ? args->add("-I%s", run.includePath) : args->add("-dNOPAUSE"));
  return built && args->add("-dQUIET") && addFontSetting(*args, fontsFolder);
}

}  // namespace

Result renderPdf(RenderRequest& request) {
  PreparedRun run;
  Result prepared = prepareRun(request, RunKind::Pdf, &run);
  if (prepared != kSuccess) return prepared;

  request.results.defaultFontsCleared = true;
  char fontsFolder[kFontsFolderSize] = {};
  findFontsFolder(fontsFolder);
  RunSpec spec{.request = &request,
               .run = &run,
               .sizeArguments = kSizeArguments,
               .tolerated = kTolerated,
               .bindFailure = kInterpreterRefused,
               .kind = RunKind::Pdf};

  // A page of the document the thread's instance holds open, which serves
  // this load, needs no measuring: the instance sets the page size itself,
  // the file and its password are the ones measured when it was opened,
  // and the page is one of its pages.  (A page of the module's own file is
  // measured, as its image decides the format.)
  if (!request.ownFile) {
    ArgumentList args;
    spec.arguments = &args;
    if (keptPageCount(run.api) >= run.page && buildArguments(request, run, fontsFolder, false, 0, 0, &args) &&
        keptInstanceServes(spec)) {
      return executeRun(spec);
    }
  }

  PdfPageInfo page{};
  // The module's own page is its image: one of gray levels keeps them.
  page.bitsPerPixel = request.ownFile ? -1 : 0;
  const char* password = request.password;
  Result measured = queryPdfPage(run.pathText, &page, request.xResolution, request.yResolution, run.page,
                                 password[0] != 0 ? password : nullptr, kSizeFromCropBox);
  if (measured < 1) return measured;
  const std::int32_t widthPoints = pixelsToPoints(roundPixels(page.width), request.xResolution);
  const std::int32_t heightPoints = pixelsToPoints(roundPixels(page.height), request.yResolution);
  if (widthPoints < 0 || heightPoints < 0) return kBadRequest;
  ArgumentList args;
  if (!buildArguments(request, run, fontsFolder, page.grayImage, widthPoints, heightPoints, &args)) return kFailure;
  spec.arguments = &args;
  spec.pageCount = page.pageCount;
  return executeRun(spec);
}

}  // namespace pdffilter
