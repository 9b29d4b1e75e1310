#pragma once

// The subcommands' common ground: the table of a command's options, from
// which its parsing, its --help and its usage errors all come, and the
// helpers every command needs around the module.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/kit/ModuleLoader.h"

namespace pdffilter::cli {

// One option of a command.  `take` stores the value (the empty text for a
// flag) and answers "" or what is wrong with it, in words that follow the
// quoted value ("is not ...").
struct Option {
  const char* name;       // "--dpi"
  char shortName;         // 'o' for -o FILE and -oFILE, or 0
  const char* valueName;  // "X[,Y]"; null for a flag
  const char* help;       // its line in --help; "\n" starts a continued line
  std::function<std::string(const std::string& value)> take;
  bool required = false;
};

// The value kinds.  Each returns an option whose `take` stores into target.
Option flag(const char* name, bool* target, const char* help);
Option text(const char* name, const char* valueName, std::string* target, const char* help);
Option wholeNumber(const char* name, const char* valueName, int low, int high, int* target, const char* help);
Option resolution(const char* name, int* x, int* y, const char* help);
// The required -o/--output FILE.
Option outputFile(const char* valueName, std::string* target, const char* help);

struct Choice {
  const char* name;
  std::int32_t value;
};
Option oneOf(const char* name, const char* valueName, std::vector<Choice> choices, std::int32_t* target,
             const char* help);

// A command's whole line: `operands` name the positional arguments in
// order (all required), the options their table.
struct CommandSpec {
  const char* name;                   // "render"
  const char* synopsis;               // "FILE -o OUT [options]"
  const char* summary;                // what the command does, after the usage line
  std::vector<const char*> operands;  // "FILE"
  std::vector<Option> options;
  const char* notes = nullptr;  // text after the options
};

enum class Parsed { Go, Help, Usage };

// Parses argv (argv[0] is the command's name) by the table; operand values
// go to `operands`.  --help prints the help on stdout; a usage error is
// reported on stderr in one line.
Parsed parseCommandLine(const CommandSpec& spec, int argc, char** argv, std::vector<std::string>* operands);

// The exit status of a parse that does not go on: 0 after help, 2 after a
// usage error; -1 to go on.
int exitStatus(Parsed parsed);

// Reports a usage error found after parsing (options that do not go
// together): the line, the pointer to --help; returns 2.
int usageError(const char* command, const std::string& message);

// The help text of a command, as --help prints it.
std::string helpText(const CommandSpec& spec);

// The wide (UTF-16) form of a command-line argument; empty when it is not
// valid text.
std::u16string widen(const std::string& text);

// The wide name of a file on the file system for a record: a name without
// a folder gets "./", since the module takes a bare name for one of the
// host's own files (which it cannot cut back or replace by name).
std::u16string filePathName(const std::string& path);

// Checks that an input file is there and is a regular file, before anything
// opens it: a FIFO, a device or a socket is refused, since opening or
// reading one may wait for ever.  False after a message.
bool checkInputFile(const char* command, const std::string& path);

// What stands at the path when it is neither a regular file nor missing
// ("a directory", "a FIFO (named pipe)", "a device", "a socket", "a
// special file"); null otherwise.
const char* notRegularKind(const std::string& path);

// Loads the module as a host does, beside the program or where the
// installed layout puts it; reports a failure on stderr under the
// command's name.
bool loadModule(const char* command, host::ModuleLoader* module);

}  // namespace pdffilter::cli
