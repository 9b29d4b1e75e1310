/*
 * Ties each subcommand's name to the function that runs it; info goes through a lambda, since
 * runInfo takes an argument that the table's function type lacks.
 */
#include "host/cli/Commands.h"

#include "host/cli/ReaderWarningLines.h"

namespace pdffilter::cli {

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"info",
       [](int argc, char** argv) {
         static const ReaderViews kReader = {printPdfReaderWarnings, pdfEncryptionMethod};
         return runInfo(argc, argv, &kReader);
       }},
      {"render", runRender},
      {"save", runSave},
      {"delete", runDelete},
      {"streams", runStreams},
  };
  return table;
}

}  // namespace pdffilter::cli
