#include "pdfwrite/NewFileTarget.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "base/HostKernel.h"
#include "base/Result.h"

namespace pdffilter {

namespace {

constexpr std::int32_t kCopyBlock = 64 * 1024;
constexpr int kNameAttempts = 64;

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\' || c == u':'; }

// Counts up to and including the last separator: "C:\a\b.pdf" gives 5 and a length of 10. A bare
// name gives 0, which sends openNewFileTarget to the temporary folder.
std::size_t folderLength(const char16_t* name, std::size_t* length) {
  std::size_t folder = 0;
  std::size_t i = 0;
  for (; name[i] != 0; ++i) {
    if (isSeparator(name[i])) folder = i + 1;
  }
  *length = i;
  return folder;
}

// Different from one call to the next and from one process to the next.
std::uint32_t nextNameNumber() {
  static std::atomic<std::uint32_t> counter{0};
  const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The counter separates calls that fall on the same clock tick; the shifts below fold the high
  // bits into the 32 that are kept.
  std::uint64_t mixed =
      ticks ^ (std::uint64_t{counter.fetch_add(1)} * 0x9E3779B97F4A7C15u) ^ reinterpret_cast<std::uintptr_t>(&counter);
  mixed ^= mixed >> 29;
  mixed *= 0xBF58476D1CE4E5B9u;
  return static_cast<std::uint32_t>(mixed ^ (mixed >> 32));
}

constexpr char16_t kPrefix[] = u"~pdf";
constexpr char16_t kSuffix[] = u".tmp";

// "<folder of fileName>~pdf<process id><number>.tmp", created new: a name
// that opens already belongs to someone else and is never written.
HostFile createBeside(const char16_t* fileName, char16_t* out) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    if (!platform::stagedFileName(fileName, kPrefix, kSuffix, nextNameNumber(), out)) return kNoHostFile;
    if (HostFile taken = HostFileOpen(out, kOpenRead, kPermissionRead); taken != kNoHostFile) {
      HostFileClose(taken);
      continue;
    }
    HostFile file = HostFileOpen(out, kOpenCreate, kPermissionWrite);
    if (file == kNoHostFile) return kNoHostFile;
    if (HostFileSeek(file, 0, kSeekEnd) == 0) return file;
    HostFileClose(file);
  }
  return kNoHostFile;
}

// An exclusively created file in the temporary folder, opened by its path.
HostFile createTemporary(char16_t* out) {
  char folder[4 * platform::kMaxPath];
  char path[4 * platform::kMaxPath];
  if (platform::tempFolder(folder, sizeof folder) == 0 || !platform::createTempFile(folder, "pdf", path, sizeof path)) {
    return kNoHostFile;
  }
  // The caller learns the name only through out, so a file whose path cannot be converted has to
  // be deleted here.
  if (platform::codePageToWide(path, out, platform::kMaxPath) == 0) {
    platform::deleteFile(path);
    return kNoHostFile;
  }
  HostFile file = HostFileOpen(out, kOpenReadWrite, kPermissionWrite);
  if (file == kNoHostFile) platform::deleteFile(out);
  return file;
}

// Copies the staged file into the host's file, which its create must leave
// empty: writing over old bytes would leave their tail behind.
Result copyInto(const char16_t* fileName, const char16_t* staged) {
  // The source and the block are obtained before the destination is created, so a failure of
  // either leaves the host's file untouched.
  HostFile from = HostFileOpen(staged, kOpenRead, kPermissionRead);
  if (from == kNoHostFile) return kReadFailed;
  void* block = HostMemAlloc(kCopyBlock);
  if (block == nullptr) {
    HostFileClose(from);
    return kOutOfMemory;
  }
  Result result = kSuccess;
  HostFile to = HostFileOpen(fileName, kOpenCreate, kPermissionWrite);
  if (to == kNoHostFile || HostFileSeek(to, 0, kSeekEnd) != 0 || HostFileSeek(to, 0, kSeekStart) != 0) {
    result = kCannotCreate;
  }
  // A read of 0 bytes ends the loop with success: 150,000 bytes can go as 65,536, 65,536 and
  // 18,928.
  while (result == kSuccess) {
    const std::int32_t count = HostFileRead(from, block, kCopyBlock);
    if (count < 0) result = kReadFailed;
    if (count <= 0) break;
    if (HostFileWrite(to, block, count) != count) result = kShortWrite;
  }
  if (to != kNoHostFile) HostFileClose(to);
  HostFileClose(from);
  HostMemFree(block);
  return result;
}

}  // namespace

Result openNewFileTarget(const char16_t* fileName, NewFileTarget& target, HostFile* file) {
  std::size_t length = 0;
  *file = kNoHostFile;
  if (folderLength(fileName, &length) != 0 && platform::linkTarget(fileName, target.target, platform::kMaxPath) != 0) {
    *file = createBeside(target.target, target.staged);
    // Locked from its first moment on: until then its process id tells a
    // later save that it is in use.
    if (*file != kNoHostFile && target.stagedLock.acquire(target.staged, 0) != platform::FileLock::Outcome::Locked) {
      HostFileClose(*file);
      platform::deleteFile(target.staged);
      *file = kNoHostFile;
    }
  }
  target.copyIn = *file == kNoHostFile;
  if (target.copyIn) *file = createTemporary(target.staged);
  if (*file == kNoHostFile) return kCannotCreate;
  target.open = true;
  return kSuccess;
}

Result completeNewFileTarget(const char16_t* fileName, NewFileTarget& target) {
  if (!target.open) return kSuccess;
  if (!target.copyIn) {
    // The data on the disk before the name moves, the name after it.
    if (!target.stagedLock.sync()) {
      discardNewFileTarget(target);
      return kShortWrite;
    }
    // Windows renames no file that another handle holds open; the process
    // id in its name keeps the staged file from a later save's clean-up.
    target.stagedLock.release();
    if (platform::replaceFile(target.staged, target.target)) {
      target.open = false;
      // The file is complete and in place: a folder that cannot be forced
      // to the disk only leaves the rename to the system's own schedule.
      platform::syncFolderOf(target.target);
      return kSuccess;
    }
  }
  const Result result = target.copyIn ? copyInto(fileName, target.staged) : kCannotCreate;
  discardNewFileTarget(target);
  return result;
}

void discardNewFileTarget(NewFileTarget& target) {
  if (!target.open) return;
  platform::deleteFile(target.staged);
  target.stagedLock.release();
  target.open = false;
}

void removeAbandonedStagingFiles(const char16_t* fileName) {
  std::size_t length = 0;
  if (fileName == nullptr || folderLength(fileName, &length) == 0) return;
  platform::removeAbandonedStagedFiles(fileName, kPrefix, kSuffix);
}

}  // namespace pdffilter
