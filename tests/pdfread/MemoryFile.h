#pragma once

// A temporary file holding given bytes, for reading through file windows.
#include <cstdio>
#include <string>

namespace pdffilter::test {

class MemoryFile {
 public:
  explicit MemoryFile(const std::string& bytes) : file_(std::tmpfile()) {
    if (file_ != nullptr) {
      std::fwrite(bytes.data(), 1, bytes.size(), file_);
      std::fflush(file_);
      std::rewind(file_);
    }
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};

}  // namespace pdffilter::test
