// pdffilter render: describes the page with fltInfo, allocates the bitmap
// from the answer and renders it with fltLoad, as a host does, then writes
// the bitmap as PNG (or PNM by the output's extension).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/kit/ImageFile.h"
#include "host/kit/LoadOperations.h"
#include "host/kit/LoadRequestRecords.h"
#include "host/kit/ModuleLoader.h"

namespace pdffilter::cli {

namespace {

constexpr char kUsage[] =
    "usage: pdffilter render FILE -o OUT.png [options]\n"
    "  -o OUT              output image: PNG, or PNM by extension (.pnm .ppm .pgm .pbm)\n"
    "  --page N|all        page to render (default 1); all: every page, to OUT-1, OUT-2, ...\n"
    "  --dpi X[,Y]         resolution in dots per inch (default 96)\n"
    "  --bits B            bits per pixel: 1, 4, 8, 16, 24 or 32 (default: the module's choice)\n"
    "  --password P        password of an encrypted PDF file\n"
    "  --text-alpha N      anti-aliasing bits for text (1, 2 or 4; used from 8 bits up)\n"
    "  --graphics-alpha N  anti-aliasing bits for graphics (likewise)\n"
    "  --resources DIR     folder holding the interpreter's Lib, Fonts and Resource folders\n";

struct Options {
  std::string input;
  std::string output;
  int page = 1;
  bool allPages = false;
  int xDpi = 96;
  int yDpi = 96;
  int bits = 0;
  std::string password;
  int textAlpha = 1;
  int graphicsAlpha = 1;
  std::string resources;
};

// 0 when parsed, else the exit status (2 for a usage error, 0 after help).
int parse(int argc, char** argv, Options* options) {
  for (OptionReader in(argc, argv); in.next();) {
    const std::string& arg = in.arg();
    const char* v = nullptr;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (arg == "-o" || arg == "--output") {
      if (!in.value(&v)) return 2;
      options->output = v;
    } else if (arg == "--page") {
      if (!in.value(&v)) return 2;
      if (std::strcmp(v, "all") == 0) {
        options->allPages = true;
      } else if (!parseInt(v, -1000000, 1000000, &options->page)) {
        return 2;
      }
    } else if (arg == "--dpi") {
      if (!in.value(&v) || !parseDpi(v, &options->xDpi, &options->yDpi)) return 2;
    } else if (arg == "--bits") {
      if (!in.value(&v) || !parseInt(v, -1000000, 1000000, &options->bits)) return 2;
      static const int allowed[] = {1, 4, 8, 16, 24, 32};
      bool ok = false;
      for (int b : allowed) ok = ok || b == options->bits;
      if (!ok) return 2;
    } else if (arg == "--password") {
      if (!in.value(&v)) return 2;
      options->password = v;
    } else if (arg == "--text-alpha") {
      if (!in.value(&v) || !parseInt(v, -1000000, 1000000, &options->textAlpha)) return 2;
    } else if (arg == "--graphics-alpha") {
      if (!in.value(&v) || !parseInt(v, -1000000, 1000000, &options->graphicsAlpha)) return 2;
    } else if (arg == "--resources") {
      if (!in.value(&v)) return 2;
      options->resources = v;
    } else if (!arg.empty() && arg[0] == '-') {
      return 2;
    } else if (options->input.empty()) {
      options->input = arg;
    } else {
      return 2;
    }
  }
  return options->input.empty() || options->output.empty() ? 2 : 0;
}

// OUT.png becomes OUT-3.png for page 3.
std::string numbered(const std::string& output, int page) {
  std::size_t dot = output.rfind('.');
  std::size_t slash = output.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = output.size();
  return output.substr(0, dot) + "-" + std::to_string(page) + output.substr(dot);
}

int reportFailure(const char* step, std::int32_t code) {
  std::fprintf(stderr, "pdffilter render: %s failed with %d: %s\n", step, code, resultMeaning(code));
  return 1;
}

// Describes and renders one page into path; the page count through pages.
int renderPage(const host::ModuleLoader& module, const Options& options, int page, const std::string& path,
               int* pages) {
  host::LoadRequestRecords records(widen(options.input));
  records.setPage(page);
  records.setResolution(options.xDpi, options.yDpi);
  records.setPassword(options.password.c_str());
  records.infoRequest().set<FilterFileInfo::requestedBits>(options.bits);
  if (!records.openForInfo()) {
    std::fprintf(stderr, "pdffilter render: cannot open %s\n", options.input.c_str());
    return 1;
  }
  std::int32_t described = module.info()(records.infoRequest().data());
  if (described != 1) return reportFailure("fltInfo", described);
  *pages = records.info().get<FileInfoRecord::pageCount>();
  if (!records.allocateBitmap(1)) {
    std::fprintf(stderr, "pdffilter render: cannot allocate a bitmap of %dx%d at %d bits\n",
                 records.info().get<FileInfoRecord::width>(), records.info().get<FileInfoRecord::height>(),
                 records.info().get<FileInfoRecord::bitsPerPixel>());
    return 1;
  }
  host::HostRecord& load = records.loadRequest();
  load.set<FilterLoadParams::textAlphaBits>(options.textAlpha);
  load.set<FilterLoadParams::graphicsAlphaBits>(options.graphicsAlpha);
  std::int32_t rendered = module.loadPage()(load.data());
  if (rendered != 1) return reportFailure("fltLoad", rendered);
  std::string error;
  if (!host::writeImageFile(path, records.bitmap(), &error)) {
    std::fprintf(stderr, "pdffilter render: cannot write %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int runRender(int argc, char** argv) {
  Options options;
  int status = afterParse(parse(argc, argv, &options), kUsage);
  if (status != -1) return status;
  host::ModuleLoader module;
  if (!loadModule("render", &module)) return 1;
  if (!options.resources.empty()) host::setResourceFolder(widen(options.resources));
  int pages = 1;
  if (!options.allPages) return renderPage(module, options, options.page, options.output, &pages);
  for (int page = 1; page <= pages; ++page) {
    int status = renderPage(module, options, page, numbered(options.output, page), &pages);
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace pdffilter::cli
