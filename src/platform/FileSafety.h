#pragma once

// What keeps a file sound when several writers, a killed process or a power
// loss meet it: an exclusive lock for the length of an update, the data
// forced to the disk, and whether the process that left a file is gone.
#include <cstdint>

namespace pdffilter::platform {

// An exclusive lock on a file, held on an opening of its own (so that the
// host's handles are free to come and go while it lasts), which also
// forces the file's data to the disk and cuts it back.  It excludes other
// processes (flock on POSIX, LockFileEx on a byte far past any data on
// Windows, so that no writer's bytes fall in the locked range) and, through
// a table of the files locked in this process, other threads of this one.
// A file named by a bare name (one the host manages) has no path: it is
// locked by its name within the process alone.
class FileLock {
 public:
  enum class Outcome { Locked, Missing, Busy, Failed };

  // How long acquire waits for another writer before it gives up.
  static constexpr std::uint32_t kWaitMilliseconds = 30000;

  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }

  // Locks the file, waiting up to waitMilliseconds for another holder:
  // Missing when there is no such file (nothing is held then), Busy when the
  // wait ran out, Failed when the file cannot be opened for writing.  A file
  // replaced by another one under the same name while this waited is locked
  // as the one the name now gives.
  Outcome acquire(const char16_t* name, std::uint32_t waitMilliseconds = kWaitMilliseconds);
  void release();
  bool held() const { return key_[0] != 0 || key_[1] != 0; }
  // Whether the lock is on the file itself, rather than on its name only.
  bool onFile() const { return handle_ != kNoHandle; }

  // Forces the file's data and length to the disk (true for a name-only
  // lock, whose file is the host's to keep).
  bool sync();
  // Cuts the file back to a length; false for a name-only lock.
  bool truncate(std::uint32_t length);

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;  // the descriptor, or the Windows handle
  std::uint64_t key_[2] = {0, 0};     // the file's identity in the process's table
};

// Forces a file's data to the disk, by its name; false when it cannot be
// opened or the system reports the data lost.
bool syncFile(const char16_t* name);
// Forces the folder holding a file to the disk, so that a name it was given
// by a rename stays after a power loss.  True where the system keeps names
// safe by itself (Windows, through the rename's write-through).
bool syncFolderOf(const char16_t* name);

// This process's identifier, and whether a process with that identifier
// is running now.
std::uint32_t currentProcessId();
bool processRunning(std::uint32_t processId);

// Calls visit with the path and the name of every entry of the folder of
// `inFolderOf` (a path; its last part is ignored) whose name begins with
// prefix and ends with suffix.
using FolderVisitor = void (*)(const char16_t* path, const char16_t* name, void* context);
void forEachFileLike(const char16_t* inFolderOf, const char16_t* prefix, const char16_t* suffix, FolderVisitor visit,
                     void* context);

// Files staged beside the file they are to become are named for their
// owner, "<prefix><process id><number><suffix>" with both in eight
// lowercase hexadecimal digits, and held under a FileLock while written,
// so that one a killed process left can be told from one in use.
// stagedFileName writes that name for this process in the folder of
// `inFolderOf` (a path; its last part is ignored) into out (kMaxPath code
// units); false when it does not fit.
bool stagedFileName(const char16_t* inFolderOf, const char16_t* prefix, const char16_t* suffix, std::uint32_t number,
                    char16_t* out);
// Deletes the staged files of that folder with the prefix and suffix whose
// owner is gone: its process id is not this process's and not running, and
// the lock can be taken.  A process running under an id used again keeps
// the file until it ends; a name without a process id is left alone.  The
// number deleted.
std::size_t removeAbandonedStagedFiles(const char16_t* inFolderOf, const char16_t* prefix, const char16_t* suffix);

}  // namespace pdffilter::platform
