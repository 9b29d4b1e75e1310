// pdffilter delete: removes one page from a PDF file that the module wrote,
// with fltDeletePage, as a host does.
#include <cstdio>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/cli/ResultMessages.h"
#include "host/kit/HostRecord.h"
#include "host/kit/ModuleLoader.h"

namespace pdffilter::cli {

namespace {

struct Options {
  int page = 0;
};

// Each option stores through o while the line is parsed, so o must stay alive as long as the
// returned spec is used.
CommandSpec spec(Options* o) {
  Option page = wholeNumber("--page", "N", -1000000000, 1000000000, &o->page,
                            "the page to remove, from 1; 0, -1 or a number past the\n"
                            "last page removes the last page");
  // Without this, a forgotten --page would leave the initial 0, which asks for the last page to be
  // removed.
  page.required = true;
  return {"delete",
          "FILE.pdf --page N",
          "Removes a page from a PDF file that pdffilter wrote (pdffilter save).",
          {"FILE.pdf"},
          {page},
          "the only page of a file cannot be removed\n"};
}

}  // namespace

int runDelete(int argc, char** argv) {
  Options options;
  const CommandSpec command = spec(&options);
  std::vector<std::string> operands;
  // Past this point operands[0] exists, since the one operand is required; help has returned 0 and
  // a usage error 2.
  if (int status = exitStatus(parseCommandLine(command, argc, argv, &operands)); status != -1) return status;
  const std::string& file = operands[0];
  // The info command uses widen, but here the module has to change the file itself, so a bare
  // "a.pdf" is passed as "./a.pdf".
  std::u16string name = filePathName(file);
  if (name.empty()) {
    std::fprintf(stderr, "pdffilter delete: cannot use the name %s\n", file.c_str());
    return 1;
  }
  if (!checkInputFile("delete", file)) return 1;
  host::ModuleLoader module;
  if (!loadModule("delete", &module)) return 1;
  host::HostRecord record(host::kDeleteRequestSize);
  record.set<FilterDeleteParams::fileName>(name.c_str());
  record.set<FilterDeleteParams::pageNumber>(options.page);
  std::int32_t result = module.deletePage()(record.data());
  if (result != kSuccess) {
    std::fprintf(stderr, "pdffilter delete: %s\n", resultMessage(Request::Delete, result).c_str());
    return 1;
  }
  return 0;
}

}  // namespace pdffilter::cli
