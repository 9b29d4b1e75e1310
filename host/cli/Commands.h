#pragma once

#include <string>
#include <vector>

namespace pdffilter::cli {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);  // argv[0] is the command's name
};

const std::vector<Command>& commands();

// Each subcommand, in its own source file.
// What the reader repaired or passed over in a PDF file, printed after the
// module's answer: the program prints the reader's lines, the Windows console
// host (built without the reader) none.
using ReaderWarningPrinter = void (*)(const char* command, const std::string& file, const std::string& password);
int runInfo(int argc, char** argv, ReaderWarningPrinter printWarnings);
int runRender(int argc, char** argv);
int runSave(int argc, char** argv);
int runDelete(int argc, char** argv);
int runStreams(int argc, char** argv);

}  // namespace pdffilter::cli
