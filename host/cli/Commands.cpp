/*
 * Holds the table that pairs each subcommand's name with the function that runs it.
 */
#include "host/cli/Commands.h"

namespace pdffilter::cli {

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"info", runInfo}, {"render", runRender}, {"save", runSave}, {"delete", runDelete}, {"streams", runStreams},
  };
  return table;
}

}  // namespace pdffilter::cli
