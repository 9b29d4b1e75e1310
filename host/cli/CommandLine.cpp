#include "host/cli/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/Platform.h"

namespace pdffilter::cli {

bool OptionReader::next() {
  if (index_ + 1 >= argc_) return false;
  arg_ = argv_[++index_];
  return true;
}

bool OptionReader::value(const char** out) {
  if (index_ + 1 >= argc_) return false;
  *out = argv_[++index_];
  return true;
}

bool parseInt(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

bool parseDpi(const std::string& text, int* x, int* y) {
  constexpr int kMaxDpi = 1000000;
  std::size_t comma = text.find(',');
  if (comma == std::string::npos) {
    if (!parseInt(text.c_str(), 1, kMaxDpi, x)) return false;
    *y = *x;
    return true;
  }
  return parseInt(text.substr(0, comma).c_str(), 1, kMaxDpi, x) &&
         parseInt(text.substr(comma + 1).c_str(), 1, kMaxDpi, y);
}

std::u16string widen(const std::string& text) {
  std::vector<char16_t> wide(text.size() + 1);
  std::size_t length = platform::codePageToWide(text.c_str(), wide.data(), wide.size());
  return std::u16string(wide.data(), length);
}

std::u16string filePathName(const std::string& path) {
  const bool bare = !path.empty() && path.find_first_of("/\\:") == std::string::npos;
  return widen(bare ? "./" + path : path);
}

int afterParse(int parsed, const char* usage) {
  if (parsed == 0) return -1;
  if (parsed == -1) return 0;
  std::fputs(usage, stderr);
  return 2;
}

bool loadModule(const char* command, host::ModuleLoader* module) {
  if (module->load(host::ModuleLoader::defaultPath())) return true;
  std::fprintf(stderr, "pdffilter %s: %s\n", command, module->error().c_str());
  return false;
}

}  // namespace pdffilter::cli
