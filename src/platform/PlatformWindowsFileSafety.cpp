// The Windows side of the file safety services: LockFileEx on a handle of
// the lock's own (Windows locks belong to the handle, so threads with
// their own handles exclude each other too; the process's table keeps the
// rule the same as on POSIX), FlushFileBuffers, and the process's exit code
// for a process that is still there.
#include <windows.h>

#include <cstring>

#include "platform/FileSafety.h"
#include "platform/FileSafetyTable.h"
#include "platform/Platform.h"

namespace pdffilter::platform {

namespace {

// The locked byte lies far past any offset a file of the module's reaches,
// so that the lock, which Windows enforces on every handle's reads and
// writes in its range, never stands in a writer's way.
constexpr DWORD kLockedByteHigh = 0x7FFFFFFF;
// Each attempt may meet one replacement of the file under its name; after the eighth, acquire
// gives Busy even with time left.
constexpr int kReplacedAttempts = 8;

// Guards lockTable, and is let go before any wait for a file's own lock.
SRWLOCK tableMutex = SRWLOCK_INIT;
CONDITION_VARIABLE tableChanged = CONDITION_VARIABLE_INIT;
LockTable lockTable;

// The table is tried before the clock is read, so a deadline already reached still gets one
// attempt.
bool enterTable(const std::uint64_t key[2], ULONGLONG deadline) {
  AcquireSRWLockExclusive(&tableMutex);
  bool entered = true;
  while (!lockTable.tryEnter(key)) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      entered = false;
      break;
    }
    // Sleeping lets go of the mutex and takes it again on waking. A wake may be for another key or
    // for none, so the loop tries the table again; the test above keeps the difference above zero.
    SleepConditionVariableSRW(&tableChanged, &tableMutex, static_cast<DWORD>(deadline - now), 0);
  }
  ReleaseSRWLockExclusive(&tableMutex);
  return entered;
}

// Waiters for different keys share one condition variable, so all are woken: a single wake could
// go to one whose key is still taken.
void leaveTable(const std::uint64_t key[2]) {
  AcquireSRWLockExclusive(&tableMutex);
  lockTable.leave(key);
  ReleaseSRWLockExclusive(&tableMutex);
  WakeAllConditionVariable(&tableChanged);
}

// Two paths to one file give the same key, as it comes from the volume and the file index, not the
// name. The index halves join into 64 bits: high 1 and low 2 give 0x100000002.
bool identity(HANDLE file, std::uint64_t key[2]) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) == 0) return false;
  fileKey(info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, key);
  return true;
}

// Polls for the byte with pauses of 1, 2, 4, 8 and then 16 ms, as the call itself is told not to
// wait.
bool lockHandle(HANDLE file, ULONGLONG deadline) {
  DWORD pause = 1;
  for (;;) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockedByteHigh;
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0) return true;
    // Only a violation means another handle holds the byte. Any other error ends the polling with
    // true and no byte locked, which leaves the exclusion to the table entry.
    if (GetLastError() != ERROR_LOCK_VIOLATION) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(pause);
    if (pause < 16) pause *= 2;
  }
}

// The folder part of a path, with its separator, as a pattern's start.
std::size_t folderLength(const char16_t* name) {
  // For C:\a\b.pdf the last separator is at index 4, so the result is 5; a name without one gives
  // 0.
  std::size_t folder = 0;
  for (std::size_t i = 0; name[i] != 0; ++i) {
    if (name[i] == u'/' || name[i] == u'\\' || name[i] == u':') folder = i + 1;
  }
  return folder;
}

}  // namespace

// Takes the table entry first and the file's byte second, and gives back whatever it has taken on
// each way out but Locked. A lock this object already held is let go first, even if the new one
// then fails.
FileLock::Outcome FileLock::acquire(const char16_t* name, std::uint32_t waitMilliseconds) {
  release();
  if (name == nullptr || name[0] == 0) return Outcome::Failed;
  // One deadline serves the table, the byte and every attempt, so a retry does not start the wait
  // afresh.
  const ULONGLONG deadline = GetTickCount64() + waitMilliseconds;
  std::uint64_t key[2];
  // A bare name is locked in the table alone: no file is opened, so sync has nothing to flush and
  // truncate gives false.
  if (isBareName(name)) {
    nameKey(name, key);
    if (!enterTable(key, deadline)) return Outcome::Busy;
    key_[0] = key[0];
    key_[1] = key[1];
    return Outcome::Locked;
  }
  const auto* wide = reinterpret_cast<LPCWSTR>(name);
  for (int attempt = 0; attempt < kReplacedAttempts; ++attempt) {
    HANDLE file =
        CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Outcome::Missing : Outcome::Failed;
    }
    if (GetFileType(file) != FILE_TYPE_DISK || !identity(file, key)) {
      CloseHandle(file);
      return Outcome::Failed;
    }
    if (!enterTable(key, deadline)) {
      CloseHandle(file);
      return Outcome::Busy;
    }
    if (!lockHandle(file, deadline)) {
      leaveTable(key);
      CloseHandle(file);
      return Outcome::Busy;
    }
    // The file may have been renamed or replaced between its opening and its locking, which the
    // shared delete access permits. The name is therefore opened again under the lock and the two
    // identities compared; zeros stay when that fails.
    std::uint64_t now[2] = {0, 0};
    HANDLE again = CreateFileW(wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (again != INVALID_HANDLE_VALUE) {
      identity(again, now);
      CloseHandle(again);
    }
    if (now[0] == key[0] && now[1] == key[1]) {
      // The object owns the handle from here, and release closes it.
      handle_ = reinterpret_cast<std::intptr_t>(file);
      key_[0] = key[0];
      key_[1] = key[1];
      return Outcome::Locked;
    }
    // The lock is on a file the name no longer leads to, so both parts are let go and the next
    // attempt opens whatever is there now.
    leaveTable(key);
    CloseHandle(file);
  }
  return Outcome::Busy;
}

// The handle is closed before the table entry is left, so no thread waiting in the table is let in
// while it is still open.
void FileLock::release() {
  if (!held()) return;
  // Closing the handle lets go of its lock.
  if (handle_ != kNoHandle) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNoHandle;
  leaveTable(key_);
  key_[0] = key_[1] = 0;
}

bool FileLock::sync() {
  if (handle_ == kNoHandle) return true;
  return FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)) != 0;
}

// Leaves the handle's file position at length. A length beyond the present end extends the file.
bool FileLock::truncate(std::uint32_t length) {
  if (handle_ == kNoHandle) return false;
  const auto file = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER at{};
  at.QuadPart = length;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(file) != 0;
}

// FlushFileBuffers needs a handle with write access, hence GENERIC_WRITE though nothing is
// written.
bool syncFile(const char16_t* name) {
  if (name == nullptr) return false;
  HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(name), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool done = FlushFileBuffers(file) != 0;
  CloseHandle(file);
  return done;
}

bool syncFolderOf(const char16_t*) { return true; }

std::uint32_t currentProcessId() { return GetCurrentProcessId(); }

// A process object can outlive its process while someone holds a handle to it, so opening it is
// not proof enough and the exit code decides.
bool processRunning(std::uint32_t processId) {
  if (processId == 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  // Access denied means the process exists but may not be queried, so it counts as running.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

void forEachFileLike(const char16_t* inFolderOf, const char16_t* prefix, const char16_t* suffix, FolderVisitor visit,
                     void* context) {
  if (inFolderOf == nullptr) return;
  const std::size_t folder = folderLength(inFolderOf);
  std::size_t prefixLength = 0;
  while (prefix[prefixLength] != 0) ++prefixLength;
  char16_t pattern[kMaxPath];
  // The 2 is for the star and the closing zero.
  if (folder + prefixLength + 2 > kMaxPath) return;
  std::memcpy(pattern, inFolderOf, folder * sizeof(char16_t));
  std::memcpy(pattern + folder, prefix, prefixLength * sizeof(char16_t));
  pattern[folder + prefixLength] = u'*';
  pattern[folder + prefixLength + 1] = 0;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(reinterpret_cast<LPCWSTR>(pattern), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const auto* name = reinterpret_cast<const char16_t*>(found.cFileName);
    std::size_t length = 0;
    while (name[length] != 0) ++length;
    // The system's search ignores case and may match short names too, so each find is checked
    // again. Here continue goes to the loop's condition, which still fetches the next file.
    if (!matchesPattern(name, prefix, suffix) || folder + length + 1 > kMaxPath) continue;
    char16_t path[kMaxPath];
    std::memcpy(path, inFolderOf, folder * sizeof(char16_t));
    std::memcpy(path + folder, name, (length + 1) * sizeof(char16_t));
    // Both texts are overwritten or gone after the call, so a visitor must copy what it wants to
    // keep.
    visit(path, name, context);
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
}

}  // namespace pdffilter::platform
