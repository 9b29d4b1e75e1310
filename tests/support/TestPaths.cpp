/*
 * Gives tests their paths and a private scratch folder, and makes large files there that take
 * little disk space. A ScratchFolder holds its path from construction on, and write() puts small
 * files under it. extendSparse and writeSparse seek past the written data instead of filling the
 * gap. sparseFilesRefused tries the first of these on a real file, so a test can ask it before
 * making huge ones.
 */
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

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
    // A name already taken gives false without an exception, so path_ stays empty and the loop
    // draws another number.
    if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("cannot make a scratch folder");
#else
  std::string pattern = std::string(base) + "pdffilter-test-XXXXXX";
  // mkdtemp replaces the six X's in place and makes the folder in the same step, so pattern must
  // be writable and holds the real name only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
#endif
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  // The error_code overload reports a failed removal without throwing, which from a destructor
  // would end the whole test program.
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
  // fclose comes first so that the file is closed even after a failed write; it also flushes the
  // buffer, so a full disk may show only here.
  return std::fclose(file) == 0 && written;
}

bool writeSparse(const std::string& path, const std::string& head, std::int64_t tailAt, const std::string& tail) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // The tail may not overlap the head: with a 10-byte head, tailAt 10 leaves no hole and 9 is
  // refused, though the file has by then been created or emptied.
  bool written = std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
                 tailAt >= static_cast<std::int64_t>(head.size()) && platform::seekOpenFile(file, tailAt) &&
                 std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
  return std::fclose(file) == 0 && written;
}

std::string sparseFilesRefused(const ScratchFolder& folder) {
#if defined(_WIN32)
  // Files made under Wine are the host system's, which makes holes.
  (void)folder;
  return "";
#else
  const std::string probe = folder.write("sparse-probe", "x");
  constexpr std::int64_t kProbe = std::int64_t{64} << 20;
  struct stat info {};
  const bool made = extendSparse(probe, kProbe) && ::stat(probe.c_str(), &info) == 0;
  std::remove(probe.c_str());
  if (!made) return "the scratch folder takes no 64 MiB file";
  // st_blocks counts 512-byte units, so the limit of 16 MiB is 32768 blocks; a file system that
  // fills the gap would use about 131072.
  if (static_cast<std::int64_t>(info.st_blocks) * 512 > kProbe / 4) {
    return "the scratch folder's file system makes no sparse files (" + folder.path() + ")";
  }
  return "";
#endif
}

}  // namespace pdffilter::test
