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
#include "host/kit/InfoRequestRecords.h"
#include "host/kit/ModuleLoader.h"

namespace pdffilter::cli {

namespace {

struct Options {
  int page = 0;
};

CommandSpec spec(Options* o) {
  Option page = wholeNumber("--page", "N", -1000000000, 1000000000, &o->page,
                            "the page to remove, from 1 to the file's page count");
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
  if (int status = exitStatus(parseCommandLine(command, argc, argv, &operands)); status != -1) return status;
  const std::string& file = operands[0];
  std::u16string name = filePathName(file);
  if (name.empty()) {
    std::fprintf(stderr, "pdffilter delete: cannot use the name %s\n", file.c_str());
    return 1;
  }
  if (!checkInputFile("delete", file)) return 1;
  host::ModuleLoader module;
  if (!loadModule("delete", &module)) return 1;
  // The module takes 0, -1 or a page past the end for the last page, as
  // its hosts expect; on a command line that is a page lost by a slip, so
  // pages the file lacks are refused, as render refuses them.
  // The count's records (and the file's handle) are gone before the
  // deletion opens the file.
  const int pages = [&] {
    host::InfoRequestRecords counted(name);
    if (!counted.open() || module.info()(counted.request().data()) != kSuccess) return 0;
    return static_cast<int>(counted.info().get<FileInfoRecord::pageCount>());
  }();
  if (options.page < 1 || (pages > 0 && options.page > pages)) {
    std::fprintf(stderr, "pdffilter delete: page %d out of range: %s\n", options.page,
                 pages > 0 ? ("the file has " + std::to_string(pages) + (pages == 1 ? " page" : " pages")).c_str()
                           : "pages are numbered from 1");
    return 1;
  }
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
