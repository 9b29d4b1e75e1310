/*
 * Gives tests whole-file reads and writes, scope-bound kernel files and handles, and listings of
 * what is left in a folder. The classes undo in their destructors what their constructors set up,
 * so nested scopes unwind in reverse order. Reading and writing throw on failure, while the
 * listings return an empty vector for a folder that cannot be opened.
 */
#include "support/HostFiles.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/kernel/HostKernelControl.h"
#include "platform/Platform.h"

namespace pdffilter::test {

namespace {

// The variable the system's temporary folder is taken from.
#if defined(_WIN32)
constexpr char kTempVariable[] = "TMP";
void setVariable(const char* name, const char* value) { _putenv_s(name, value); }
void clearVariable(const char* name) { _putenv_s(name, ""); }
#else
constexpr char kTempVariable[] = "TMPDIR";
void setVariable(const char* name, const char* value) { setenv(name, value, 1); }
void clearVariable(const char* name) { unsetenv(name); }
#endif

}  // namespace

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Stream buffer iterators take the raw bytes; formatted extraction would skip white space.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const std::string& path) {
  std::vector<std::uint8_t> bytes = readWholeFile(path);
  return {bytes.begin(), bytes.end()};
}

void writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A stream that did not open stays failed through the write, so this one test covers the open
  // too.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::u16string widen(const std::string& utf8) {
  // UTF-8 never needs more UTF-16 units than it has bytes; the extra unit leaves room for a
  // terminator.
  std::vector<char16_t> wide(utf8.size() + 1);
  std::size_t length = platform::codePageToWide(utf8.c_str(), wide.data(), wide.size());
  return std::u16string(wide.data(), length);
}

HostManagedFile::HostManagedFile(const std::u16string& name, const std::vector<std::uint8_t>& bytes, bool unknownLength)
    : name_(name) {
  // The name handed over is the member's, whose characters live as long as the object, not the
  // caller's argument.
  hostKernelRegisterFile(name_.c_str(), bytes.data(), bytes.size(), unknownLength);
}

// The call is given no name, so it cannot tell this object's file from those of others still
// alive.
HostManagedFile::~HostManagedFile() { hostKernelForgetFiles(); }

// Any mode other than kOpenRead asks for the write permission.
OpenHostFile::OpenHostFile(const char16_t* name, std::int32_t mode)
    : handle_(HostFileOpen(name, mode, mode == kOpenRead ? kPermissionRead : kPermissionWrite)) {}

OpenHostFile::~OpenHostFile() {
  if (handle_ != kNoHostFile) HostFileClose(handle_);
}

ScratchTempFolder::ScratchTempFolder() {
  const char* previous = std::getenv(kTempVariable);
  hadPrevious_ = previous != nullptr;
  // The value is copied before the variable is set, since setenv may invalidate the pointer getenv
  // returned. The flag keeps a variable that was set but empty apart from one that was not set.
  if (hadPrevious_) previous_ = previous;
  setVariable(kTempVariable, path().c_str());
}

// This body runs before folder_ is destroyed, so the variable no longer names the scratch folder
// when that member goes.
ScratchTempFolder::~ScratchTempFolder() {
  if (hadPrevious_) {
    setVariable(kTempVariable, previous_.c_str());
  } else {
    clearVariable(kTempVariable);
  }
}

std::vector<std::string> temporaryFiles(const std::string& prefix) {
  char base[platform::kMaxPath];
  std::string folder = platform::tempFolder(base, sizeof base) > 0 ? base : "/tmp";
  std::vector<std::string> found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      // Besides the prefix, the name must end in ".tmp" with something before it: for prefix "ab",
      // "ab1.tmp" counts and "ab1.map" does not.
      if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") {
        found.push_back(name);
      }
    }
    closedir(dir);
  }
  return found;
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") found.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order, so sorting is what lets a test compare the list directly.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> leftInTemporaryFolder(const std::string& folder) {
  std::vector<std::string> left;
  for (std::string& name : folderEntries(folder)) {
    // The 24 characters are "pffm", 16 that are not checked, and ".map". The size is tested first,
    // which keeps substr(20) from throwing on a short name.
    const bool fontMap = name.size() == 24 && name.rfind("pffm", 0) == 0 && name.substr(20) == ".map";
    if (!fontMap) left.push_back(std::move(name));
  }
  return left;
}

}  // namespace pdffilter::test
