#pragma once

#include <cstdint>
#include <string>

namespace pdffilter::test {

// The shared fixtures folder, tests/fixtures.
std::string fixturePath(const std::string& name);
// The build's folder of programs and libraries (module, CLI, kit modules).
std::string binPath(const std::string& name);
// The module's file in that folder, as this system names it.
#if defined(_WIN32)
inline constexpr char kModuleFile[] = "pdffilter.dll";
#else
inline constexpr char kModuleFile[] = "libpdffilter.so";
#endif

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

// Makes an existing file length bytes long by writing its last byte only:
// the part between is a hole on the file systems that have them, so that
// files past 2 and 4 GiB cost nothing.  False when the length was refused.
bool extendSparse(const std::string& path, std::int64_t length);
// Writes head at the start of a new file and tail at tailAt, with a hole
// between.  False when the file could not be written.
bool writeSparse(const std::string& path, const std::string& head, std::int64_t tailAt, const std::string& tail);
// Why files past 4 GiB cannot be made in the folder without the disk space
// (no holes in its file system), for a test to skip with; empty when they
// can.
std::string sparseFilesRefused(const ScratchFolder& folder);

}  // namespace pdffilter::test
