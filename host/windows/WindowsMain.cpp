// pdffilter-win: the Windows console host.  It builds the records of the
// Linux command-line host with the same code (images as PNM) and calls the module's
// exports by ordinal, so that the two hosts' answers can be compared.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/cli/Commands.h"
#include "host/cli/StopSignals.h"

int main(int argc, char** argv) {
  pdffilter::cli::catchStopSignals();
  static const pdffilter::cli::Command commands[] = {
      {"info", [](int argc, char** argv) { return pdffilter::cli::runInfo(argc, argv, nullptr); }},
      {"render", pdffilter::cli::runRender},
      {"save", pdffilter::cli::runSave},
      {"delete", pdffilter::cli::runDelete}};
  if (argc >= 2) {
    for (const auto& command : commands) {
      if (std::strcmp(argv[1], command.name) == 0) {
        return pdffilter::cli::finishCommand(command.run(argc - 1, argv + 1));
      }
    }
  }
  std::fputs("usage: pdffilter-win info|render|save|delete FILE [options]\n", stderr);
  return 2;
}
