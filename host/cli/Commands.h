#pragma once

#include <vector>

namespace pdffilter::cli {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);  // argv[0] is the command's name
};

const std::vector<Command>& commands();

// Each subcommand, in its own source file.
int runInfo(int argc, char** argv);
int runRender(int argc, char** argv);
int runSave(int argc, char** argv);
int runDelete(int argc, char** argv);
int runStreams(int argc, char** argv);

}  // namespace pdffilter::cli
