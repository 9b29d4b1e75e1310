/*
 * Renders one page of a PDF through the interpreter. prepareRun supplies the readable path, its
 * escaped form and the page number; queryPdfPage then measures that page in pixels, and the size
 * goes to the interpreter in points with the request's resolution and rendering options.
 * executeRun carries out the run. The PreparedRun lives in this function's frame, so an early
 * return also removes a temporary copy.
 */
#include "interp/RenderRuns.h"

#include <cstdio>
#include <cstring>

#include "base/HostRecords.h"
#include "base/PixelRounding.h"
#include "base/Result.h"
#include "interp/DisplayFormat.h"
#include "interp/RunSpec.h"
#include "pdfread/PdfPageQuery.h"

namespace pdffilter {

namespace {

// After one of these codes executeRun still returns the delivery result if a page was emitted, but
// it turns a loadStatus of 1 into kUnreadable.
constexpr int kTolerated[] = {gserror::kQuit, gserror::kIoError, gserror::kTypeCheck, gserror::kInvalidExit};

constexpr char kRunText[] = "(%s) run\n";
constexpr std::size_t kPasswordSize = FilterLoadParams::password::width;

}  // namespace

Result renderPdf(void* request) {
  PreparedRun run;
  Result prepared = prepareRun(request, &run, true);
  if (prepared != kSuccess) return prepared;

  const std::int32_t xResolution = readField<FilterLoadParams::xResolution>(request);
  const std::int32_t yResolution = readField<FilterLoadParams::yResolution>(request);
  // The extra zero byte ends a password that fills the whole field. An empty password reaches the
  // page query as a null pointer.
  char password[kPasswordSize + 1] = {};
  std::memcpy(password, fieldAddress<FilterLoadParams::password>(request), kPasswordSize);
  PdfPageInfo page{};
  Result measured = queryPdfPage(run.pathText, &page, xResolution, yResolution, run.page,
                                 password[0] != 0 ? password : nullptr, false);
  if (measured < 1) return measured;
  const auto width = roundPixels(page.width);
  const auto height = roundPixels(page.height);

  // The text cannot be cut: both sizes include a terminating zero, and that of kRunText also
  // counts the two characters of %s.
  char runText[kEscapedPathSize + sizeof kRunText];
  std::snprintf(runText, sizeof runText, kRunText, run.escapedName);

  writeField<FilterLoadParams::defaultFonts>(request, 0);
  char fontsFolder[kFontsFolderSize] = {};
  findFontsFolder(fontsFolder);

  const std::int32_t widthPoints = pixelsToPoints(width, xResolution);
  const std::int32_t heightPoints = pixelsToPoints(height, yResolution);
  if (widthPoints < 0 || heightPoints < 0) return kBadRequest;
  const std::int32_t bits = requestBits(request);
  const std::int32_t loadFlags = readField<FilterLoadParams::loadFlags>(request);

  ArgumentList args;
  // Where an option does not apply, -dNOPAUSE is repeated in its place, so the number of arguments
  // stays the same. The chain stops at the first add that fails.
  bool built =
      args.add("-dNOPAUSE") && args.add("-dDisplayFormat=%u", displayFormatFor(bits)) &&
      args.add("-dBitsPerPixel=%d", bits) &&
      args.add("-dTextAlphaBits=%d", alphaBits(bits, readField<FilterLoadParams::textAlphaBits>(request))) &&
      args.add("-dGraphicsAlphaBits=%d", alphaBits(bits, readField<FilterLoadParams::graphicsAlphaBits>(request))) &&
      args.add("-dDEVICEXRESOLUTION=%d", xResolution) && args.add("-dDEVICEYRESOLUTION=%d", yResolution) &&
      args.add("-dUseCropBox") && args.add("-dDEVICEWIDTHPOINTS=%d", widthPoints) &&
      args.add("-dDEVICEHEIGHTPOINTS=%d", heightPoints) && args.add("-dFirstPage=%d", run.page) &&
      args.add("-dLastPage=%d", run.page) && args.add("-sPDFPassword=%s", password) &&
      args.add("%s", (loadFlags & FilterLoadParams::kNoCieColor) != 0 ? "-dNOPAUSE" : "-dUseCIEColor");
  // "-I" with nothing after it would take the next argument as its folder.
  built = built && (run.includePath[0] != 0 ? args.add("-I%s", run.includePath) : args.add("-dNOPAUSE"));
  built = built && args.add("-dQUIET") && args.add("-sFONTPATH=%s", fontsFolder);
  if (!built) return kFailure;

  // No page selector is needed, as the arguments already carry the page range. The final true
  // makes executeRun answer kUnreadable when no page was emitted.
  RunSpec spec{request,
               &run,
               &args,
               nullptr,
               runText,
               kTolerated,
               static_cast<int>(sizeof kTolerated / sizeof kTolerated[0]),
               kInterpreterRefused,
               true};
  return executeRun(spec);
}

}  // namespace pdffilter
