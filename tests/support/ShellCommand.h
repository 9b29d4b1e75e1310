#pragma once

// Running the independent tools the tests compare against.
#include <string>

namespace pdffilter::test {

struct CommandOutput {
  int status = -1;  // the exit status, -1 when the command did not exit
  std::string text;
};

// Runs a shell command with no input; its standard and error output
// together in text.
CommandOutput runShell(const std::string& command);

}  // namespace pdffilter::test
