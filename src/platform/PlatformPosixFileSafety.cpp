// The POSIX side of the file safety services: flock on an opening of the
// lock's own (flock belongs to the opening, not to the process, so two
// threads with their own openings already exclude each other where the
// system keeps flock locks itself; the process's table makes it so where
// flock is carried by per-process record locks, as on NFS), fsync, and
// kill(pid, 0) for a process that is still there.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/FileSafety.h"
#include "platform/FileSafetyTable.h"
#include "platform/Platform.h"

namespace pdffilter::platform {

namespace {

constexpr std::size_t kPathBytes = 4 * kMaxPath;
constexpr int kReplacedAttempts = 8;

pthread_mutex_t tableMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t tableChanged = PTHREAD_COND_INITIALIZER;
LockTable lockTable;

std::uint64_t nowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

// Waits until the key is in no entry of the table and takes an entry for
// it; false when the deadline (CLOCK_REALTIME milliseconds) passes first.
bool enterTable(const std::uint64_t key[2], std::uint64_t deadline) {
  pthread_mutex_lock(&tableMutex);
  bool entered = true;
  while (!lockTable.tryEnter(key)) {
    if (nowMilliseconds() >= deadline) {
      entered = false;
      break;
    }
    timespec until{};
    until.tv_sec = static_cast<time_t>(deadline / 1000);
    until.tv_nsec = static_cast<long>(deadline % 1000) * 1000000;
    pthread_cond_timedwait(&tableChanged, &tableMutex, &until);
  }
  pthread_mutex_unlock(&tableMutex);
  return entered;
}

void leaveTable(const std::uint64_t key[2]) {
  pthread_mutex_lock(&tableMutex);
  lockTable.leave(key);
  pthread_cond_broadcast(&tableChanged);
  pthread_mutex_unlock(&tableMutex);
}

void sleepMilliseconds(std::uint32_t milliseconds) {
  timespec pause{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// The lock of the system on the opening; false when the deadline passed.
// A file system that keeps no such locks is left to the process's table.
bool lockOpening(int fd, std::uint64_t deadline) {
  std::uint32_t pause = 1;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    if (nowMilliseconds() >= deadline) return false;
    sleepMilliseconds(pause);
    if (pause < 16) pause *= 2;
  }
}

bool folderOf(const char16_t* name, char* out, std::size_t size) {
  if (wideToCodePage(name, out, size) == 0) return false;
  char* slash = std::strrchr(out, '/');
  if (slash == nullptr) {
    if (size < 2) return false;
    std::strcpy(out, ".");
  } else {
    slash[slash == out ? 1 : 0] = 0;
  }
  return true;
}

}  // namespace

FileLock::Outcome FileLock::acquire(const char16_t* name, std::uint32_t waitMilliseconds) {
  release();
  if (name == nullptr || name[0] == 0) return Outcome::Failed;
  const std::uint64_t deadline = nowMilliseconds() + waitMilliseconds;
  std::uint64_t key[2];
  if (isBareName(name)) {
    nameKey(name, key);
    if (!enterTable(key, deadline)) return Outcome::Busy;
    key_[0] = key[0];
    key_[1] = key[1];
    return Outcome::Locked;
  }
  char path[kPathBytes];
  if (wideToCodePage(name, path, sizeof path) == 0) return Outcome::Failed;
  for (int attempt = 0; attempt < kReplacedAttempts; ++attempt) {
    const int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? Outcome::Missing : Outcome::Failed;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return Outcome::Failed;
    }
    fileKey(static_cast<std::uint64_t>(opened.st_dev), static_cast<std::uint64_t>(opened.st_ino), key);
    if (!enterTable(key, deadline)) {
      ::close(fd);
      return Outcome::Busy;
    }
    if (!lockOpening(fd, deadline)) {
      leaveTable(key);
      ::close(fd);
      return Outcome::Busy;
    }
    // The name may have been given to another file while this waited (a
    // new file moved into place): the lock must be on the one it names.
    struct stat now {};
    const bool same = ::stat(path, &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino;
    if (same) {
      handle_ = fd;
      key_[0] = key[0];
      key_[1] = key[1];
      return Outcome::Locked;
    }
    leaveTable(key);
    ::close(fd);
  }
  return Outcome::Busy;
}

void FileLock::release() {
  if (!held()) return;
  // Closing the opening lets go of its flock.
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
  leaveTable(key_);
  key_[0] = key_[1] = 0;
}

bool FileLock::sync() {
  if (handle_ == kNoHandle) return true;
  return ::fsync(static_cast<int>(handle_)) == 0;
}

bool FileLock::truncate(std::uint32_t length) {
  if (handle_ == kNoHandle) return false;
  return ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(length)) == 0;
}

bool syncFile(const char16_t* name) {
  char path[kPathBytes];
  if (name == nullptr || wideToCodePage(name, path, sizeof path) == 0) return false;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool done = ::fsync(fd) == 0;
  ::close(fd);
  return done;
}

bool syncFolderOf(const char16_t* name) {
  char folder[kPathBytes];
  if (name == nullptr || !folderOf(name, folder, sizeof folder)) return false;
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Some file systems keep no folder data of their own to force.
  const bool done = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return done;
}

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

bool processRunning(std::uint32_t processId) {
  if (processId == 0 || processId > 0x7FFFFFFFu) return false;
  if (::kill(static_cast<pid_t>(processId), 0) != 0 && errno != EPERM) return false;
#if defined(__linux__)
  // A process that has ended but is not yet reaped by its parent (a killed
  // command's worker, waiting for init) still answers kill: its state in
  // /proc says it is gone.
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%u/stat", static_cast<unsigned>(processId));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char stat[512];
    const ssize_t got = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (got > 0) {
      stat[got] = 0;
      // "pid (name) S ...": the name may hold parentheses; the state
      // follows the last.
      const char* close = std::strrchr(stat, ')');
      if (close != nullptr && close[1] == ' ' && close[2] == 'Z') return false;
    }
  }
#endif
  return true;
}

void forEachFileLike(const char16_t* inFolderOf, const char16_t* prefix, const char16_t* suffix, FolderVisitor visit,
                     void* context) {
  char folder[kPathBytes];
  if (inFolderOf == nullptr || !folderOf(inFolderOf, folder, sizeof folder)) return;
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return;
  const std::size_t folderBytes = std::strlen(folder);
  while (const dirent* entry = ::readdir(dir)) {
    char16_t name[kMaxPath];
    if (codePageToWide(entry->d_name, name, kMaxPath) == 0 || !matchesPattern(name, prefix, suffix)) continue;
    char path[kPathBytes];
    if (folderBytes + 1 + std::strlen(entry->d_name) + 1 > sizeof path) continue;
    std::memcpy(path, folder, folderBytes);
    path[folderBytes] = '/';
    std::strcpy(path + folderBytes + 1, entry->d_name);
    char16_t widePath[kMaxPath];
    if (codePageToWide(path, widePath, kMaxPath) == 0) continue;
    visit(widePath, name, context);
  }
  ::closedir(dir);
}

}  // namespace pdffilter::platform
