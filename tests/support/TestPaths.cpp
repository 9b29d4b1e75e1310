#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/Platform.h"

namespace pdffilter::test {

std::string fixturePath(const std::string& name) { return std::string(PDFFILTER_FIXTURES) + "/" + name; }

std::string binPath(const std::string& name) { return std::string(PDFFILTER_BIN) + "/" + name; }

ScratchFolder::ScratchFolder() {
  // The folder the module takes for temporary files, as the system names it.
  char base[platform::kMaxPath];
  if (platform::tempFolder(base, sizeof base) == 0) throw std::runtime_error("no temporary folder");
#if defined(_WIN32)
  std::mt19937 generator{std::random_device{}()};
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::string candidate = std::string(base) + "pdffilter-test-" + std::to_string(generator());
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("cannot make a scratch folder");
#else
  std::string pattern = std::string(base) + "pdffilter-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
#endif
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
  if (error) ADD_FAILURE() << "cannot remove " << path_ << ": " << error.message();
}

std::string ScratchFolder::write(const std::string& name, const std::string& bytes) const {
  std::string path = file(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

bool extendSparse(const std::string& path, std::int64_t length) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr || length < 1) {
    if (file != nullptr) std::fclose(file);
    return false;
  }
#if defined(_WIN32)
  bool placed = _fseeki64(file, length - 1, SEEK_SET) == 0;
#else
  bool placed = fseeko(file, static_cast<off_t>(length - 1), SEEK_SET) == 0;
#endif
  bool written = placed && std::fputc(0, file) == 0;
  return std::fclose(file) == 0 && written;
}

}  // namespace pdffilter::test
