#pragma once

// Host-managed files and real files for tests that go through the kernel.
#include <cstdint>
#include <string>
#include <vector>

#include "base/HostKernel.h"
#include "support/TestPaths.h"

namespace pdffilter::test {

std::vector<std::uint8_t> bytesOf(const std::string& text);
std::vector<std::uint8_t> readWholeFile(const std::string& path);
std::string readText(const std::string& path);
void writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::u16string widen(const std::string& utf8);

// A host-managed file: opened by its bare name through the kernel.
class HostManagedFile {
 public:
  HostManagedFile(const std::u16string& name, const std::vector<std::uint8_t>& bytes, bool unknownLength = false);
  HostManagedFile(const HostManagedFile&) = delete;
  HostManagedFile& operator=(const HostManagedFile&) = delete;
  ~HostManagedFile();
  const char16_t* name() const { return name_.c_str(); }

 private:
  std::u16string name_;
};

// A kernel handle closed at the end of the scope.
class OpenHostFile {
 public:
  explicit OpenHostFile(const char16_t* name, std::int32_t mode = kOpenRead);
  OpenHostFile(const OpenHostFile&) = delete;
  OpenHostFile& operator=(const OpenHostFile&) = delete;
  ~OpenHostFile();
  HostFile handle() const { return handle_; }

 private:
  HostFile handle_;
};

// Points the system's temporary folder (TMPDIR) at a fresh folder for the
// scope, so that what a request leaves there can be counted.
class ScratchTempFolder {
 public:
  ScratchTempFolder();
  ScratchTempFolder(const ScratchTempFolder&) = delete;
  ScratchTempFolder& operator=(const ScratchTempFolder&) = delete;
  ~ScratchTempFolder();
  const std::string& path() const { return folder_.path(); }

 private:
  ScratchFolder folder_;
  std::string previous_;
  bool hadPrevious_;
};

// Names of files in the system's temporary folder that start with a prefix:
// to prove that a request left nothing behind.
std::vector<std::string> temporaryFiles(const std::string& prefix);

// The names in a folder (without "." and ".."), sorted: to prove that a
// failed save left nothing beside its target.
std::vector<std::string> folderEntries(const std::string& folder);

// The names in a temporary folder less the font map a rendering keeps there
// on purpose (one file for the fonts folder's present contents): what a
// request left behind.
std::vector<std::string> leftInTemporaryFolder(const std::string& folder);

}  // namespace pdffilter::test
