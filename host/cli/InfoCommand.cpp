// pdffilter info: asks the module to describe a page of a file, as a host
// does before it allocates a bitmap, and prints the filled record as JSON.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/kit/InfoRequestRecords.h"
#include "host/kit/ModuleLoader.h"
#include "platform/Platform.h"

namespace pdffilter::cli {

namespace {

constexpr char kUsage[] =
    "usage: pdffilter info FILE [options]\n"
    "  --dpi X[,Y]     resolution in dots per inch (default 150)\n"
    "  --page N        page to describe (default 1; clamped to the file's pages)\n"
    "  --bits B        bits per pixel wanted (default 0: the module chooses)\n"
    "  --password P    password of an encrypted PDF file\n"
    "  --ps72          PostScript page sizes based on 72 instead of 96 dots per inch\n"
    "prints the file information record as one JSON object\n";

struct Options {
  std::string input;
  int xDpi = 150;
  int yDpi = 150;
  int page = 1;
  int bits = 0;
  std::string password;
  bool ps72 = false;
};

// 0 when parsed, -1 after help, else 2 for a usage error.
int parse(int argc, char** argv, Options* options) {
  for (OptionReader in(argc, argv); in.next();) {
    const std::string& arg = in.arg();
    const char* v = nullptr;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (arg == "--dpi") {
      if (!in.value(&v) || !parseDpi(v, &options->xDpi, &options->yDpi)) return 2;
    } else if (arg == "--page") {
      if (!in.value(&v) || !parseInt(v, -1000000000, 1000000000, &options->page)) return 2;
    } else if (arg == "--bits") {
      if (!in.value(&v) || !parseInt(v, -1000000000, 1000000000, &options->bits)) return 2;
    } else if (arg == "--password") {
      if (!in.value(&v)) return 2;
      options->password = v;
    } else if (arg == "--ps72") {
      options->ps72 = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return 2;
    } else if (options->input.empty()) {
      options->input = arg;
    } else {
      return 2;
    }
  }
  return options->input.empty() ? 2 : 0;
}

}  // namespace

int runInfo(int argc, char** argv) {
  Options options;
  int status = afterParse(parse(argc, argv, &options), kUsage);
  if (status != -1) return status;
  std::u16string name = widen(options.input);
  if (name.empty()) {
    std::fprintf(stderr, "pdffilter info: cannot use the name %s\n", options.input.c_str());
    return 1;
  }
  host::ModuleLoader module;
  if (!loadModule("info", &module)) return 1;
  host::InfoRequestRecords records(name);
  records.setPage(options.page);
  records.setResolution(options.xDpi, options.yDpi);
  records.setRequestedBits(options.bits);
  records.setPassword(options.password.c_str());
  records.setOptionFlags(options.ps72 ? FilterFileInfo::kBase72 : 0);
  if (!records.open()) {
    std::fprintf(stderr, "pdffilter info: cannot open %s\n", options.input.c_str());
    return 1;
  }
  std::int32_t result = module.info()(records.request().data());
  if (result != kSuccess) {
    std::fprintf(stderr, "pdffilter info: %d: %s\n", static_cast<int>(result), resultMeaning(result));
    return 1;
  }
  std::printf("%s\n", records.infoJson().c_str());
  return 0;
}

}  // namespace pdffilter::cli
