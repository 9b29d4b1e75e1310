// pdffilter render: describes each page with fltInfo, allocates the bitmap
// from the answer and renders it with fltLoad, as a host does, then writes
// the bitmap as an image file.
#include <cstdio>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/cli/PageSelection.h"
#include "host/cli/ResultMessages.h"
#include "host/kit/ImageFile.h"
#include "host/kit/LoadOperations.h"
#include "host/kit/LoadRequestRecords.h"
#include "host/kit/ModuleLoader.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pdffilter::cli {

namespace {

struct Options {
  std::string output;
  PageSelection pages;
  int xDpi = kDefaultDpi;
  int yDpi = kDefaultDpi;
  int quality = 85;
  std::int32_t bits = 0;
  std::string password;
  std::int32_t textAlpha = 1;
  std::int32_t graphicsAlpha = 1;
  std::string resources;
  bool quiet = false;
};

const std::vector<Choice> kAlphaBits = {{"1", 1}, {"2", 2}, {"4", 4}};

static_assert(kDefaultDpi == 150, "the help names the default resolution");

CommandSpec spec(Options* o) {
  Option output = outputFile("OUT", &o->output,
                             "the image: PNG (.png), JPEG (.jpg .jpeg), PNM (.pnm .ppm\n"
                             ".pgm .pbm) or TIFF (.tif .tiff) by extension, or - for PNG\n"
                             "on standard output.  %d or %03d in the name stand for the\n"
                             "page number; several pages without them go to OUT-1.png ...\n"
                             "or OUT-01.png ..., padded to the width of the file's page\n"
                             "count.  A TIFF file holds every page selected, in order");
  Option page{"--page", 0, "PAGES",
              "pages to render (default 1): N, a range (2-5, 5-), a list\n"
              "(1-3,7) or all; once each, in ascending order",
              [o](const std::string& value) {
                return parsePageSelection(value, &o->pages)
                           ? std::string()
                           : std::string("is not a page selection: N, a range (2-5, 5-), a list (1-3,7) or all");
              }};
  return {
      "render",
      "FILE -o OUT [options]",
      "Renders pages of a PDF, PostScript or EPS file into image files.",
      {"FILE"},
      {
          output,
          page,
          resolution("--dpi", &o->xDpi, &o->yDpi,
                     "resolution in dots per inch (default 150, as for info),\n"
                     "recorded in PNG, JPEG and TIFF files"),
          oneOf("--bits", "B", {{"1", 1}, {"4", 4}, {"8", 8}, {"16", 16}, {"24", 24}, {"32", 32}}, &o->bits,
                "bits per pixel: 1, 4, 8, 16, 24 or 32 (default: the module's choice)"),
          text("--password", "P", &o->password, "password of an encrypted PDF file"),
          oneOf("--text-alpha", "N", kAlphaBits, &o->textAlpha,
                "anti-aliasing bits for text: 1, 2 or 4 (used from 8 bits up)"),
          oneOf("--graphics-alpha", "N", kAlphaBits, &o->graphicsAlpha, "anti-aliasing bits for graphics (likewise)"),
          text("--resources", "DIR", &o->resources, "folder holding the interpreter's Lib, Fonts and Resource folders"),
          wholeNumber("--quality", "Q", 1, 100, &o->quality, "JPEG quality, 1 to 100 (default 85)"),
          flag("--quiet", &o->quiet, "no progress line (shown only when stderr is a terminal)"),
      }};
}

// One page described and rendered into the records' bitmap.
struct Rendering {
  explicit Rendering(const std::string& input) : records(widen(input)) {}
  host::LoadRequestRecords records;
  std::int32_t described = kFailure;  // fltInfo's result
  std::int32_t rendered = kFailure;   // fltLoad's result, when the bitmap was had
  bool allocated = false;
};

void render(const host::ModuleLoader& module, const Options& options, int page, int xDpi, int yDpi, Rendering* out) {
  host::LoadRequestRecords& records = out->records;
  records.setPage(page);
  records.setResolution(xDpi, yDpi);
  records.setPassword(options.password.c_str());
  records.infoRequest().set<FilterFileInfo::requestedBits>(options.bits);
  if (!records.openForInfo()) {
    out->described = kCannotOpen;
    return;
  }
  out->described = module.info()(records.infoRequest().data());
  if (out->described != kSuccess) return;
  out->allocated = records.allocateBitmap(1);
  if (!out->allocated) return;
  host::HostRecord& load = records.loadRequest();
  load.set<FilterLoadParams::textAlphaBits>(options.textAlpha);
  load.set<FilterLoadParams::graphicsAlphaBits>(options.graphicsAlpha);
  out->rendered = module.loadPage()(load.data());
}

// The failure of a page's rendering (page 0: of the page count's query) in
// the user's terms.  A load that ran out of memory or was refused by the
// interpreter is tried again at a low resolution: when that one renders,
// the page was too large.
std::string renderFailure(const host::ModuleLoader& module, const Options& options, const std::string& input, int page,
                          Rendering& failed) {
  const std::string prefix = page > 0 ? "page " + std::to_string(page) + ": " : "";
  if (failed.described != kSuccess) {
    if (failed.described == kPasswordMissing || failed.described == kPasswordWrong) {
      return encryptionMessage(widen(input), failed.described);
    }
    return prefix + resultMessage(Request::Info, failed.described);
  }
  const host::HostRecord& info = failed.records.info();
  const std::string size = std::to_string(info.get<FileInfoRecord::width>()) + " x " +
                           std::to_string(info.get<FileInfoRecord::height>()) + " pixels";
  const std::string tooLarge = prefix + "too large to render at " + std::to_string(options.xDpi) +
                               (options.xDpi == options.yDpi ? "" : "," + std::to_string(options.yDpi)) + " dpi (" +
                               size + "): try a lower --dpi";
  if (!failed.allocated) return tooLarge;
  if (failed.rendered == kInterpreterRefused || failed.rendered == kOutOfMemory) {
    constexpr int kProbeDpi = 10;
    Rendering probe(input);
    render(module, options, page, kProbeDpi, kProbeDpi, &probe);
    if (probe.rendered == kSuccess) return tooLarge + resultSuffix(failed.rendered);
  }
  return prefix + resultMessage(Request::Load, failed.rendered);
}

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

// The progress line on a terminal, rewritten for each page.
class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown) {}
  void page(int page, int index, int count) {
    if (!shown_) return;
    std::fprintf(stderr, "\rpdffilter render: page %d (%d of %d)   ", page, index, count);
    std::fflush(stderr);
    started_ = true;
  }
  // Ends the line, before a message or at the end.
  void end() {
    if (started_) std::fputc('\n', stderr);
    started_ = false;
  }

 private:
  bool shown_;
  bool started_ = false;
};

}  // namespace

int runRender(int argc, char** argv) {
  Options options;
  const CommandSpec command = spec(&options);
  std::vector<std::string> operands;
  if (int status = exitStatus(parseCommandLine(command, argc, argv, &operands)); status != -1) return status;
  const std::string& input = operands[0];
  OutputName output;
  if (std::string problem = checkOutputName(options.output, &output); !problem.empty()) {
    return usageError("render", "-o: \"" + options.output + "\" " + problem);
  }
  // A TIFF file takes every page; other formats a file a page.
  const bool paged = host::imageOutputHoldsPages(options.output);
  if (paged && output.patterned) {
    return usageError("render", "-o: \"" + options.output + "\": a TIFF file holds every page, and takes no %d");
  }
  const bool numbered = !paged && (output.patterned || !options.pages.single);
  if (options.output == "-" && !options.pages.single) {
    return usageError("render", "-o -: standard output takes one page, and --page selects several");
  }
  if (options.output == "-" && isTerminal(stdout)) {
    return usageError("render", "-o -: standard output is a terminal: redirect it to a file or a pipe");
  }
  if (!host::imageOutputSupported(numbered ? pageFileName(output, 1, 1) : options.output)) {
    return usageError("render", "-o: \"" + options.output + "\": the image format comes from the extension: " +
                                    host::imageOutputExtensions() + " (or - for PNG on standard output)");
  }
  if (widen(input).empty()) {
    std::fprintf(stderr, "pdffilter render: cannot use the name %s\n", input.c_str());
    return 1;
  }
  if (!checkInputFile("render", input)) return 1;
  if (options.output != "-" && !checkOutputFolder("render", options.output)) return 1;
  host::ModuleLoader module;
  if (!loadModule("render", &module)) return 1;
  if (!options.resources.empty()) host::setResourceFolder(widen(options.resources));

  // The page count first, as info reports it, to refuse pages the file
  // lacks: the module would render its first or last page instead.
  Rendering first(input);
  host::LoadRequestRecords& counted = first.records;
  counted.setResolution(options.xDpi, options.yDpi);
  counted.setPassword(options.password.c_str());
  first.described = counted.openForInfo() ? module.info()(counted.infoRequest().data()) : kCannotOpen;
  if (first.described != kSuccess) {
    std::fprintf(stderr, "pdffilter render: %s\n", renderFailure(module, options, input, 0, first).c_str());
    return 1;
  }
  const int pageCount = counted.info().get<FileInfoRecord::pageCount>();
  std::vector<int> pages;
  if (std::string problem = selectPages(options.pages, pageCount, &pages); !problem.empty()) {
    std::fprintf(stderr, "pdffilter render: %s\n", problem.c_str());
    return 1;
  }

  const int width = static_cast<int>(std::to_string(pageCount).size());
  host::PagedImageFile pagedFile;
  if (std::string error; paged && !pagedFile.open(options.output, static_cast<int>(pages.size()), &error)) {
    std::fprintf(stderr, "pdffilter render: cannot write %s: %s\n", options.output.c_str(), error.c_str());
    return 1;
  }
  Progress progress(!options.quiet && isTerminal(stderr));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const int page = pages[i];
    progress.page(page, static_cast<int>(i + 1), static_cast<int>(pages.size()));
    Rendering rendering(input);
    render(module, options, page, options.xDpi, options.yDpi, &rendering);
    if (rendering.rendered != kSuccess) {
      progress.end();
      std::fprintf(stderr, "pdffilter render: %s\n", renderFailure(module, options, input, page, rendering).c_str());
      return 1;
    }
    const std::string path = numbered ? pageFileName(output, page, width) : options.output;
    std::string error;
    const HostBitmap& bitmap = rendering.records.bitmap();
    if (paged ? !pagedFile.addPage(bitmap, &error)
              : !host::writeImageFile(path, bitmap, &error, host::ImageWriteOptions{options.quality})) {
      progress.end();
      std::fprintf(stderr, "pdffilter render: cannot write %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
  }
  progress.end();
  if (std::string error; paged && !pagedFile.finish(&error)) {
    std::fprintf(stderr, "pdffilter render: cannot write %s: %s\n", options.output.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace pdffilter::cli
