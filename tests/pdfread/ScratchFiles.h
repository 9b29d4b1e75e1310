/*
 * Gives a test files on disk: ScratchFiles holds a folder from construction to destruction,
 * write() puts bytes there and returns the path, and readFile() reads a path back whole.
 */
#pragma once

// Files written for one test into a scratch folder that goes with it.
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/TestPaths.h"

namespace pdffilter::test {

class ScratchFiles {
 public:
  ScratchFiles() : folder_(makeScratchFolder()) {}
  // With a copy, the first of the two destroyed would remove the folder the other still uses.
  ScratchFiles(const ScratchFiles&) = delete;
  ScratchFiles& operator=(const ScratchFiles&) = delete;
  ~ScratchFiles() {
    // Passed so that a file-system error is not thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::string path = folder_ + "/" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path;
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

inline std::string readFile(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace pdffilter::test
