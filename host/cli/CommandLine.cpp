/*
 * Turns argv into values written through pointers that the options hold, and makes the checks on
 * input files and on the module. Each option factory returns an Option whose take callback parses
 * a value, stores it and answers an empty string, or else the tail of an error message.
 * parseCommandLine finds options in the command's spec, runs their callbacks as it meets them, and
 * checks for missing operands and options at the end; helpText prints from the same spec. The
 * callbacks keep plain pointers, so the targets must live until parsing is done.
 */
#include "host/cli/CommandLine.h"

#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"

namespace pdffilter::cli {

namespace {

constexpr int kMaxDpi = 1000000;

// A whole decimal number from low to high, nothing else.
bool parseWhole(const std::string& text, int low, int high, int* out) {
  // strtol would leave end on the terminator here, and an empty text would pass as 0 wherever the
  // range admits 0.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an old error would
  // refuse a good number.
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  // Text after the digits, as in 12x, stops end before the terminator. The range is tested on the
  // long, before it is narrowed to int.
  if (*end != 0 || errno != 0 || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// What a file that is not a regular file is, in words; null for a regular
// file.
const char* kindOf(unsigned mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return "a directory";
#ifndef _WIN32
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
#endif
  return "a special file";
}

// The name is compared whole, with its leading dashes, so abbreviations are unknown options. The
// result points into spec.options, which parseCommandLine relies on to compute an index.
const Option* findLong(const CommandSpec& spec, const std::string& name) {
  for (const Option& option : spec.options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

const Option* findShort(const CommandSpec& spec, char letter) {
  for (const Option& option : spec.options) {
    if (option.shortName != 0 && option.shortName == letter) return &option;
  }
  return nullptr;
}

// The left column of an option's help line: "-o, --output OUT".
std::string optionColumn(const Option& option) {
  std::string column = "  ";
  if (option.shortName != 0) column += std::string("-") + option.shortName + ", ";
  column += option.name;
  if (option.valueName != nullptr) column += std::string(" ") + option.valueName;
  return column;
}

// Reports a usage error: one line naming what is wrong, then where the
// command's options are described.
Parsed reportUsage(const char* command, const std::string& message) {
  usageError(command, message);
  return Parsed::Usage;
}

}  // namespace

Option flag(const char* name, bool* target, const char* help) {
  return {name, 0, nullptr, help, [target](const std::string&) {
            *target = true;
            return std::string();
          }};
}

Option text(const char* name, const char* valueName, std::string* target, const char* help) {
  return {name, 0, valueName, help, [target](const std::string& value) {
            *target = value;
            return std::string();
          }};
}

Option outputFile(const char* valueName, std::string* target, const char* help) {
  Option option = text("--output", valueName, target, help);
  option.shortName = 'o';
  option.required = true;
  return option;
}

// The target keeps its earlier value when the text is refused, so a default set beforehand
// survives.
Option wholeNumber(const char* name, const char* valueName, int low, int high, int* target, const char* help) {
  return {name, 0, valueName, help, [=](const std::string& value) {
            if (parseWhole(value, low, high, target)) return std::string();
            return "is not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
          }};
}

// One number sets both axes: 300 gives 300 and 300, while 300,600 gives 300 and 600. In
// 300,600,900 the second part is 600,900, which parseWhole refuses at the comma. By then x already
// holds 300, so the targets count only after success.
Option resolution(const char* name, int* x, int* y, const char* help) {
  return {name, 0, "X[,Y]", help, [=](const std::string& value) {
            const std::size_t comma = value.find(',');
            const bool ok = comma == std::string::npos
                                ? parseWhole(value, 1, kMaxDpi, x) && parseWhole(value, 1, kMaxDpi, y)
                                : parseWhole(value.substr(0, comma), 1, kMaxDpi, x) &&
                                      parseWhole(value.substr(comma + 1), 1, kMaxDpi, y);
            if (ok) return std::string();
            return "is not a resolution: X or X,Y dots per inch, each from 1 to " + std::to_string(kMaxDpi);
          }};
}

Option oneOf(const char* name, const char* valueName, std::vector<Choice> choices, std::int32_t* target,
             const char* help) {
  // The list is moved into the callback, which then owns it. The names for the message are
  // gathered during the search, so they are complete just when no choice matched.
  return {name, 0, valueName, help, [choices = std::move(choices), target](const std::string& value) {
            std::string names;
            for (const Choice& choice : choices) {
              if (value == choice.name) {
                *target = choice.value;
                return std::string();
              }
              names += names.empty() ? choice.name : std::string(", ") + choice.name;
            }
            return "is not one of " + names;
          }};
}

// Options take effect in the order given, so a repeated one overwrites its earlier value. Targets
// and operands may be half filled unless the answer is Go.
Parsed parseCommandLine(const CommandSpec& spec, int argc, char** argv, std::vector<std::string>* operands) {
  operands->clear();
  std::vector<bool> given(spec.options.size(), false);
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone dash and an empty argument count as operands, as does everything after a double dash.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (operands->size() == spec.operands.size()) {
        std::string message = quoted(arg) + ": unexpected argument";
        if (!spec.operands.empty())
          message += std::string(" (") + spec.operands.back() + " is " + quoted(operands->back()) + ")";
        return reportUsage(spec.name, message);
      }
      operands->push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(helpText(spec).c_str(), stdout);
      return Parsed::Help;
    }
    const Option* option = nullptr;
    std::string value;
    bool hasValue = false;
    if (arg[1] == '-') {
      // The split is at the first equals sign, so --output=a=b gives the value a=b.
      const std::size_t equals = arg.find('=');
      option = findLong(spec, arg.substr(0, equals));
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
        hasValue = true;
      }
    } else {
      option = findShort(spec, arg[1]);
      // The rest of a short option is its value: -oout.pdf gives out.pdf. Short flags therefore
      // cannot be joined, since the second letter would be a value the first does not take.
      if (arg.size() > 2) {
        value = arg.substr(2);
        hasValue = true;
      }
    }
    const std::string shown = arg.substr(0, arg[1] == '-' ? arg.find('=') : 2);
    if (option == nullptr) return reportUsage(spec.name, shown + ": unknown option");
    if (option->valueName == nullptr) {
      if (hasValue) return reportUsage(spec.name, shown + ": takes no value");
    } else if (!hasValue) {
      if (i + 1 >= argc)
        return reportUsage(spec.name, shown + ": needs a value (" + shown + " " + option->valueName + ")");
      // The next argument is taken as it stands, even with a leading dash: -o --help stores --help
      // as the value and prints no help.
      value = argv[++i];
    }
    const std::string problem = option->take(value);
    if (!problem.empty()) return reportUsage(spec.name, shown + ": " + quoted(value) + " " + problem);
    // The option lies inside the spec's vector, so the pointer difference is its index in given.
    given[static_cast<std::size_t>(option - spec.options.data())] = true;
  }
  if (operands->size() < spec.operands.size()) {
    return reportUsage(spec.name, std::string(spec.operands[operands->size()]) + " is missing");
  }
  // A required option needs a valueName too, because the message joins it to the name, as in -o
  // OUT is missing.
  for (std::size_t i = 0; i < spec.options.size(); ++i) {
    const Option& option = spec.options[i];
    if (option.required && !given[i]) {
      const std::string name = option.shortName != 0 ? std::string("-") + option.shortName : option.name;
      return reportUsage(spec.name, name + " " + option.valueName + " is missing");
    }
  }
  return Parsed::Go;
}

int exitStatus(Parsed parsed) {
  switch (parsed) {
    // Not an exit status: -1 tells the caller to go on with the command.
    case Parsed::Go: return -1;
    case Parsed::Help: return 0;
    case Parsed::Usage: return 2;
  }
  return 2;
}

int usageError(const char* command, const std::string& message) {
  std::fprintf(stderr, "pdffilter %s: %s\nsee pdffilter %s --help\n", command, message.c_str(), command);
  return 2;
}

std::string helpText(const CommandSpec& spec) {
  std::string out = std::string("usage: pdffilter ") + spec.name + " " + spec.synopsis + "\n" + spec.summary + "\n";
  const std::string helpColumn = "  -h, --help";
  std::size_t width = helpColumn.size();
  // The width is the longest column plus two, so the padding below cannot go negative. With -o,
  // --output OUT as the longest, 18 characters with its indent, help starts after 20.
  for (const Option& option : spec.options) width = std::max(width, optionColumn(option).size());
  width += 2;
  auto line = [&](const std::string& column, const char* help) {
    out += column + std::string(width - column.size(), ' ');
    for (const char* at = help; *at != 0; ++at) {
      out += *at;
      // Further lines of a help text are indented to stay in the right column.
      if (*at == '\n') out += std::string(width, ' ');
    }
    out += '\n';
  };
  for (const Option& option : spec.options) line(optionColumn(option), option.help);
  line(helpColumn, "this help");
  if (spec.notes != nullptr) out += spec.notes;
  return out;
}

std::u16string widen(const std::string& text) {
  std::vector<char16_t> wide(text.size() + 1);
  std::size_t length = platform::codePageToWide(text.c_str(), wide.data(), wide.size());
  return std::u16string(wide.data(), length);
}

std::u16string filePathName(const std::string& path) {
  // A bare name such as in.ps becomes ./in.ps; names with a slash, backslash or colon, and the
  // empty name, stay as they are.
  const bool bare = !path.empty() && path.find_first_of("/\\:") == std::string::npos;
  return widen(bare ? "./" + path : path);
}

// Null means either a regular file or one that stat could not look at; the two are not told apart.
const char* notRegularKind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return nullptr;
  return kindOf(info.st_mode);
}

bool checkInputFile(const char* command, const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    std::fprintf(stderr, "pdffilter %s: %s: %s\n", command, path.c_str(),
                 errno == ENOENT ? "no such file" : std::strerror(errno));
    return false;
  }
  const char* kind = kindOf(info.st_mode);
#ifndef _WIN32
  // Looked at again through a descriptor that an open cannot block for
  // (a FIFO without a writer would wait for ever): the name may have been
  // given to something else since.
  if (kind == nullptr) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A failed open is not reported here: the file then passes on what stat said of it.
    if (fd >= 0) {
      if (::fstat(fd, &info) == 0) kind = kindOf(info.st_mode);
      ::close(fd);
    }
  }
#endif
  if (kind == nullptr) return true;
  if (std::strcmp(kind, "a directory") == 0) {
    std::fprintf(stderr, "pdffilter %s: %s is a directory\n", command, path.c_str());
  } else {
    std::fprintf(stderr, "pdffilter %s: %s is %s: only regular files are read\n", command, path.c_str(), kind);
  }
  return false;
}

bool loadModule(const char* command, host::ModuleLoader* module) {
  std::string path = host::ModuleLoader::defaultPath();
#ifdef PDFFILTER_INSTALLED_MODULE_DIR
  // Installed, the program lies in bin/, and the module with the kernel and
  // the sibling modules in a folder of their own under lib/.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is taken as the
    // file name.
    const std::size_t name = path.rfind('/') + 1;
    path = path.substr(0, name) + PDFFILTER_INSTALLED_MODULE_DIR "/" + path.substr(name);
  }
#endif
  if (module->load(path)) return true;
  std::fprintf(stderr, "pdffilter %s: %s\n", command, module->error().c_str());
  return false;
}

}  // namespace pdffilter::cli
