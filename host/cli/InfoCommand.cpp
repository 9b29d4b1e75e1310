// pdffilter info: asks the module to describe a page of a file, as a host
// does before it allocates a bitmap, and prints the filled record as JSON.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/cli/HostFileReader.h"
#include "host/cli/ResultMessages.h"
#include "host/cli/StopSignals.h"
#include "host/kit/InfoRequestRecords.h"
#include "host/kit/ModuleLoader.h"

namespace pdffilter::cli {

namespace {

// The defaults hold for options not given. The table that spec builds keeps pointers into this
// object, so it must outlive the parsing.
struct Options {
  int xDpi = 150;
  int yDpi = 150;
  int page = 1;
  int bits = 0;
  std::string password;
  bool ps72 = false;
  bool pages = false;
};

// The limits on --page and --bits are no real ranges: they keep the value within an int and let
// zero and negative numbers through to the module.
CommandSpec spec(Options* o) {
  return {"info",
          "FILE [options]",
          "Describes a page of a PDF, PostScript or EPS file as the module answers a host,\n"
          "as one JSON object.",
          {"FILE"},
          {
              resolution("--dpi", &o->xDpi, &o->yDpi, "resolution in dots per inch (default 150)"),
              wholeNumber("--page", "N", -1000000000, 1000000000, &o->page,
                          "page to describe (default 1; clamped to the file's pages)"),
              wholeNumber("--bits", "B", -1000000000, 1000000000, &o->bits,
                          "bits per pixel wanted (default 0: the module chooses)"),
              text("--password", "P", &o->password, "password of an encrypted PDF file"),
              flag("--ps72", &o->ps72, "PostScript page sizes based on 72 instead of 96 dots per inch"),
              flag("--pages", &o->pages, "also list every page's size in pixels (\"pages\")"),
          }};
}

// The module's answer for one page.
struct Answer {
  // Starts as a failure, so an answer that was not filled in is not taken for a success.
  std::int32_t result = kFailure;
  std::int32_t format = 0, width = 0, height = 0, bits = 0, imageSize = 0, currentPage = 0, pageCount = 0, xDpi = 0,
               yDpi = 0;
};

// Puts one request to the module, with fresh records each time, so nothing from one page's answer
// carries over to the next. The numbers are copied out because the records go away on return.
Answer ask(const host::ModuleLoader& module, const std::u16string& name, const Options& options, int page) {
  Answer answer;
  host::InfoRequestRecords records(name);
  records.setPage(page);
  records.setResolution(options.xDpi, options.yDpi);
  records.setRequestedBits(options.bits);
  records.setPassword(options.password.c_str());
  records.setOptionFlags(options.ps72 ? FilterFileInfo::kBase72 : 0);
  // The module is not called in this case, and the number fields stay 0.
  if (!records.open()) {
    answer.result = kCannotOpen;
    return answer;
  }
  answer.result = module.info()(records.request().data());
  const host::HostRecord& info = records.info();
  answer.format = info.get<FileInfoRecord::format>();
  answer.width = info.get<FileInfoRecord::width>();
  answer.height = info.get<FileInfoRecord::height>();
  answer.bits = info.get<FileInfoRecord::bitsPerPixel>();
  answer.imageSize = info.get<FileInfoRecord::imageSize>();
  answer.currentPage = info.get<FileInfoRecord::currentPage>();
  answer.pageCount = info.get<FileInfoRecord::pageCount>();
  answer.xDpi = info.get<FileInfoRecord::xResolution>();
  answer.yDpi = info.get<FileInfoRecord::yResolution>();
  return answer;
}

// The kind of file behind a format code: the module gives one code to
// PostScript and EPS, which differ by their first line or binary header.
const char* kind(const std::u16string& name, std::int32_t format) {
  if (format == FileInfoRecord::kFormatPdf) return "pdf";
  if (format != FileInfoRecord::kFormatPostScript) return "unknown";
  // A file that cannot be opened gives an empty text here, and so "postscript".
  std::string start = HostFileReader(name).bytesAt(0, 80);
  for (char& c : start) c = c == 0 ? ' ' : c;
  const std::size_t header = start.find("%!PS-Adobe");
  // In "%!PS-Adobe-3.0 EPSF-3.0" the version comment fills positions 0 to 13, the space is at 14
  // and EPSF begins at 15, where the search starts.
  const bool dscEps = header != std::string::npos && start.size() > 15 && start.find("EPSF", 15) != std::string::npos;
  // A binary EPS file opens with these four bytes, and its PostScript header may lie beyond the
  // bytes read, so this is tested on its own.
  const bool binaryEps = start.compare(0, 4, "\xC5\xD0\xD3\xC6") == 0;
  return dscEps || binaryEps ? "eps" : "postscript";
}

}  // namespace

// Checks the line, the name and the file before it loads the module, so a mistake in them is
// reported even where the module cannot be loaded. Returns 1 after a failure and the parser's
// status for help or a usage error.
int runInfo(int argc, char** argv, ReaderWarningPrinter printWarnings) {
  Options options;
  const CommandSpec command = spec(&options);
  std::vector<std::string> operands;
  if (int status = exitStatus(parseCommandLine(command, argc, argv, &operands)); status != -1) return status;
  const std::string& input = operands[0];
  std::u16string name = filePathName(input);
  if (name.empty()) {
    std::fprintf(stderr, "pdffilter info: cannot use the name %s\n", input.c_str());
    return 1;
  }
  if (!checkInputFile("info", input)) return 1;
  host::ModuleLoader module;
  if (!loadModule("info", &module)) return 1;
  const Answer answer = ask(module, name, options, options.page);
  // Comes before the result is checked, so the reader's warnings are printed for a file the module
  // refuses too.
  if (printWarnings != nullptr) printWarnings("info", input, options.password);
  if (answer.result != kSuccess) {
    const bool encrypted = answer.result == kPasswordMissing || answer.result == kPasswordWrong;
    std::fprintf(
        stderr, "pdffilter info: %s\n",
        (encrypted ? encryptionMessage(name, answer.result) : resultMessage(Request::Info, answer.result)).c_str());
    return 1;
  }
  std::printf(
      "{\"format\": %d, \"kind\": \"%s\", \"width\": %d, \"height\": %d, \"bitsPerPixel\": %d, \"imageSize\": %d, "
      "\"currentPage\": %d, \"pageCount\": %d, \"xResolution\": %d, \"yResolution\": %d",
      answer.format, kind(name, answer.format), answer.width, answer.height, answer.bits, answer.imageSize,
      answer.currentPage, answer.pageCount, answer.xDpi, answer.yDpi);
  if (options.pages) {
    std::printf(", \"pages\": [");
    // A stop signal ends the list early, but the array and the object are still closed below. The
    // count comes from the first answer, and each page is a request of its own.
    for (int page = 1; page <= answer.pageCount && stopSignal() == 0; ++page) {
      const Answer each = ask(module, name, options, page);
      if (each.result != kSuccess) {
        // Closes the array and the object, so the pages listed so far still form whole JSON; the
        // status 1 tells that the list was cut short.
        std::printf("]}\n");
        std::fprintf(stderr, "pdffilter info: page %d: %s\n", page, resultMessage(Request::Info, each.result).c_str());
        return 1;
      }
      std::printf("%s{\"page\": %d, \"width\": %d, \"height\": %d}", page > 1 ? ", " : "", page, each.width,
                  each.height);
    }
    std::printf("]");
  }
  std::printf("}\n");
  return 0;
}

}  // namespace pdffilter::cli
