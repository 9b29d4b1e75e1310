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
// What the reader says of a PDF file beside the module's answer: what it
// repaired or passed over, printed after the answer, and the file's
// encryption method, a field of the answer.  The program has both from the
// reader; the Windows console host (built without the reader) neither.
struct ReaderViews {
  void (*printWarnings)(const char* command, const std::string& file, const std::string& password);
  // "none", "rc4-40", "rc4-128", "aes-128", "aes-256" or "unknown"; null
  // when the reader does not open the file with the password.
  const char* (*encryptionMethod)(const std::string& file, const std::string& password);
};
int runInfo(int argc, char** argv, const ReaderViews* reader);
int runRender(int argc, char** argv);
int runSave(int argc, char** argv);
int runDelete(int argc, char** argv);
int runStreams(int argc, char** argv);

}  // namespace pdffilter::cli
