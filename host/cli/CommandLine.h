#pragma once

// Option values shared by the subcommands.
#include <string>

#include "host/kit/ModuleLoader.h"

namespace pdffilter::cli {

// Walks a subcommand's arguments: each option in turn, and the value that
// follows an option.
class OptionReader {
 public:
  OptionReader(int argc, char** argv) : argc_(argc), argv_(argv) {}
  // Moves to the next argument (argv[0], the command's name, is skipped).
  bool next();
  const std::string& arg() const { return arg_; }
  // Takes the argument after the current option; false when there is none.
  bool value(const char** out);

 private:
  int argc_;
  char** argv_;
  int index_ = 0;
  std::string arg_;
};

// A whole decimal number from low to high.
bool parseInt(const char* text, int low, int high, int* out);

// "X" or "X,Y" dots per inch, each from 1 to 1000000.
bool parseDpi(const std::string& text, int* x, int* y);

// The wide (UTF-16) form of a command-line argument; empty when it is not
// valid text.
std::u16string widen(const std::string& text);

// The wide name of a file on the file system for a record: a name without
// a folder gets "./", since the module takes a bare name for one of the
// host's own files (which it cannot cut back or replace by name).
std::u16string filePathName(const std::string& path);

// What a subcommand does after parsing its options: parse results are 0
// (go on), -1 (help was printed) or 2 (usage error).  Returns -1 to go on,
// else the exit status, with the usage on stderr for an error.
int afterParse(int parsed, const char* usage);

// Loads the module next to the program, as a host does; reports a failure
// on stderr under the command's name.
bool loadModule(const char* command, host::ModuleLoader* module);

}  // namespace pdffilter::cli
