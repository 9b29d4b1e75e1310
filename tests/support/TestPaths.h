#pragma once

#include <string>

namespace pdffilter::test {

// The shared fixtures folder, tests/fixtures.
std::string fixturePath(const std::string& name);
// The build's folder of programs and libraries (module, CLI, kit modules).
std::string binPath(const std::string& name);

// A fresh, private folder in the system's temporary folder (TMPDIR or /tmp),
// removed with everything in it when it goes out of scope: a test's files
// never outlive it, whichever way it ends.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  const std::string& path() const { return path_; }
  // The path of a file in the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file in the folder; its path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

}  // namespace pdffilter::test
