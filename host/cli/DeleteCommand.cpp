// pdffilter delete: removes one page from a PDF file that the module wrote,
// with fltDeletePage, as a host does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/kit/HostRecord.h"
#include "host/kit/ModuleLoader.h"
#include "platform/Platform.h"

namespace pdffilter::cli {

namespace {

constexpr char kUsage[] =
    "usage: pdffilter delete FILE.pdf --page N\n"
    "  FILE.pdf     a PDF file written by the module (pdffilter save)\n"
    "  --page N     the page to remove, from 1; 0, -1 or a number past the\n"
    "               last page removes the last page\n"
    "the only page of a file cannot be removed\n";

struct Options {
  std::string file;
  int page = 0;
  bool pageGiven = false;
};

// 0 when parsed, -1 after help, else 2 for a usage error.
int parse(int argc, char** argv, Options* options) {
  for (OptionReader in(argc, argv); in.next();) {
    const std::string& arg = in.arg();
    const char* v = nullptr;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (arg == "--page") {
      if (!in.value(&v) || !parseInt(v, -1000000000, 1000000000, &options->page)) return 2;
      options->pageGiven = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return 2;
    } else if (options->file.empty()) {
      options->file = arg;
    } else {
      return 2;
    }
  }
  return options->file.empty() || !options->pageGiven ? 2 : 0;
}

}  // namespace

int runDelete(int argc, char** argv) {
  Options options;
  int status = afterParse(parse(argc, argv, &options), kUsage);
  if (status != -1) return status;
  std::u16string name = filePathName(options.file);
  if (name.empty()) {
    std::fprintf(stderr, "pdffilter delete: cannot use the name %s\n", options.file.c_str());
    return 1;
  }
  host::ModuleLoader module;
  if (!loadModule("delete", &module)) return 1;
  host::HostRecord record(host::kDeleteRequestSize);
  record.set<FilterDeleteParams::fileName>(name.c_str());
  record.set<FilterDeleteParams::pageNumber>(options.page);
  std::int32_t result = module.deletePage()(record.data());
  if (result != kSuccess) {
    std::fprintf(stderr, "pdffilter delete: fltDeletePage failed with %d: %s\n", static_cast<int>(result),
                 resultMeaning(result));
    return 1;
  }
  return 0;
}

}  // namespace pdffilter::cli
