// The POSIX layer: the Windows services the module uses, with the meanings
// the module relies on.  Wide text is UTF-16 and the system code page is
// UTF-8; every name is its own short form.
#include "platform/Platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/PosixPalette.h"

namespace pdffilter::platform {

namespace {

// The folder of the library or program that holds this code.
std::string ownFolder() {
  // The function looks up its own address to learn which loaded file contains it. For
  // "/opt/app/libx.so" it returns "/opt/app/", slash included; a path without a slash gives an
  // empty text.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

// Names the module asks for that this system spells differently.
const char* systemName(const char* name) {
  if (strcasecmp(name, "PdfDll32.dll") == 0) return "libgs.so.10";
  return nullptr;
}

bool putUtf8(std::uint32_t c, char* out, std::size_t size, std::size_t& n) {
  // Appends one code point at n and moves n on; U+20AC, for example, becomes E2 82 AC.
  char bytes[4];
  std::size_t count;
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    count = 1;
  } else if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    count = 2;
  } else if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    count = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    count = 4;
  }
  // The ">=" keeps one byte free for the caller's terminator: an empty buffer of 4 takes three
  // bytes but not four.
  if (n + count >= size) return false;
  std::memcpy(out + n, bytes, count);
  n += count;
  return true;
}

// A handle is the address of this header and a locked address is that of data, so one converts to
// the other by a fixed offset. The one-byte array only marks where the contents start; globalAlloc
// adds the room for them.
struct GlobalBlock {
  std::size_t size;
  std::int32_t locks;
  alignas(16) unsigned char data[1];
};

GlobalBlock* blockOf(const void* locked) {
  // Right only for the exact address globalLock returned, not for one further inside the block.
  return reinterpret_cast<GlobalBlock*>(static_cast<unsigned char*>(const_cast<void*>(locked)) -
                                        offsetof(GlobalBlock, data));
}

// The fault guard's handlers are the process's from the first guarded call
// until the module unloads: swapped around each call, one thread's call
// ending would unguard another's and could leave the host's handler lost.
// A fault belongs to a guarded call when it arrives on a thread inside one;
// every other signal goes to the handler the process had before.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kFaultSignalCount = 4;

thread_local sigjmp_buf* guardJump = nullptr;
// Guarded calls in progress on any thread.  While there are none a signal
// is passed on without reading the thread's jump buffer: the first read of
// a library's thread-local data on a thread may allocate, which a signal
// handler must not.
std::atomic<int> guardedCalls{0};

struct sigaction previousActions[kFaultSignalCount];
// Per signal, under the lock; handlersInstalled once all four are.
bool installedSignals[kFaultSignalCount] = {};
std::atomic<bool> handlersInstalled{false};
ShortLock handlersLock;

int faultSignalIndex(int signal) {
  for (int i = 0; i < kFaultSignalCount; ++i) {
    if (kFaultSignals[i] == signal) return i;
  }
  return -1;
}

// Sent by a process (kill, raise, sigqueue) rather than by a fault of the
// thread's own instructions.
bool sentByProcess(const siginfo_t* info) { return info == nullptr || info->si_code <= 0; }

// What the process would have done without the module.  The kernel never
// lets a fault be ignored; the default ends the process, for a fault when
// its instruction runs again on return, for a sent signal when it arrives
// again once the handler returns and unblocks it.
void passOn(int signal, siginfo_t* info, void* context) {
  const int index = faultSignalIndex(signal);
  if (index < 0) return;
  struct sigaction previous = previousActions[index];
  if ((previous.sa_flags & SA_RESETHAND) != 0) {
    previousActions[index].sa_handler = SIG_DFL;
    previousActions[index].sa_flags &= ~(SA_SIGINFO | SA_RESETHAND);
  }
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler == SIG_IGN && sentByProcess(info)) return;
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  if (sentByProcess(info)) ::raise(signal);
}

void faultHandler(int signal, siginfo_t* info, void* context) {
  if (!sentByProcess(info) && guardedCalls.load(std::memory_order_acquire) > 0) {
    if (sigjmp_buf* jump = guardJump) siglongjmp(*jump, signal);
  }
  passOn(signal, info, context);
}

bool isFaultHandler(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == faultHandler;
}

// The previous action is read before the handler replaces it, so that a
// signal arriving meanwhile finds it.  The handler runs as the previous one
// would have: on the alternate stack, with the same signals blocked.
void installFaultHandlers() {
  if (handlersInstalled.load(std::memory_order_acquire)) return;
  ShortLockHold hold(handlersLock);
  bool all = true;
  for (int i = 0; i < kFaultSignalCount; ++i) {
    if (installedSignals[i]) continue;
    struct sigaction previous {};
    if (sigaction(kFaultSignals[i], nullptr, &previous) != 0) {
      all = false;
      continue;
    }
    previousActions[i] = previous;
    struct sigaction action {};
    action.sa_sigaction = faultHandler;
    action.sa_mask = previous.sa_mask;
    action.sa_flags = SA_SIGINFO | (previous.sa_flags & (SA_ONSTACK | SA_NODEFER | SA_RESTART));
    installedSignals[i] = sigaction(kFaultSignals[i], &action, nullptr) == 0;
    all = all && installedSignals[i];
  }
  handlersInstalled.store(all, std::memory_order_release);
}

// A handler the host set after the module's is left in place, and the
// module's below it: the host's may pass faults on to it.
void restoreFaultHandlers() {
  ShortLockHold hold(handlersLock);
  for (int i = 0; i < kFaultSignalCount; ++i) {
    if (!installedSignals[i]) continue;
    struct sigaction current {};
    if (sigaction(kFaultSignals[i], nullptr, &current) == 0 && isFaultHandler(current) &&
        sigaction(kFaultSignals[i], &previousActions[i], nullptr) == 0) {
      installedSignals[i] = false;
    }
  }
  handlersInstalled.store(false, std::memory_order_release);
}

// Made when the module sets its handler as it loads, deleted as it unloads:
// a key left behind would call into unmapped code at a later thread's end,
// and every load would use up one more key.
ThreadEndHandler threadEndHandler = nullptr;
pthread_key_t threadEndKey;
bool threadEndKeyMade = false;

// Run by pthread at a thread's end, but only for threads whose value for the key is not null,
// which noteThreadUse sees to.
void threadEnded(void*) {
  if (threadEndHandler != nullptr) threadEndHandler(3);
}

}  // namespace

LibraryHandle loadLibrary(const char* name) {
  if (name == nullptr || name[0] == 0) return nullptr;
  std::string requested = name;
  // A name with a slash skips the search and is opened as it stands. For a bare name the module's
  // own folder comes first, then the mapped name, then the system's usual search. RTLD_NOW makes a
  // library with unresolved functions fail here and not at some later call.
  if (requested.find('/') == std::string::npos) {
    std::string local = ownFolder() + requested;
    if (void* handle = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    if (const char* mapped = systemName(name)) {
      if (void* handle = dlopen(mapped, RTLD_NOW | RTLD_LOCAL)) return handle;
    }
  }
  return dlopen(requested.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* findSymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return dlsym(library, name);
}

void freeLibrary(LibraryHandle library) {
  // dlopen counts its opens, so each successful load needs one release of its own.
  if (library != nullptr) dlclose(library);
}

namespace {

struct DeferredLibrary {
  DeferredLibrary* next;
  LibraryHandle library;
};

// Head of a lock-free stack: nodes are pushed one at a time but taken off only as a whole list, so
// no single pop can confuse a reused node address with the old one.
std::atomic<DeferredLibrary*> deferredLibraries{nullptr};

}  // namespace

void freeLibraryLater(LibraryHandle library) {
  if (library == nullptr) return;
  auto* node = static_cast<DeferredLibrary*>(std::malloc(sizeof(DeferredLibrary)));
  if (node == nullptr) return;  // the library then stays loaded
  node->library = library;
  node->next = deferredLibraries.load(std::memory_order_relaxed);
  // A failed exchange stores the current head in node->next, so the empty loop body retries with a
  // fresh link. The release order makes the node's fields visible to the acquire in
  // freeDeferredLibraries.
  while (!deferredLibraries.compare_exchange_weak(node->next, node, std::memory_order_release,
                                                  std::memory_order_relaxed)) {
  }
}

void freeDeferredLibraries() {
  // Taking the whole list in one step means two callers never release the same node; a library
  // queued meanwhile waits for the next call.
  DeferredLibrary* node = deferredLibraries.exchange(nullptr, std::memory_order_acquire);
  while (node != nullptr) {
    DeferredLibrary* next = node->next;
    dlclose(node->library);
    std::free(node);
    node = next;
  }
}

std::size_t tempFolder(char* out, std::size_t size) {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also ensures that back() below has a character to look
  // at.
  std::string folder = (dir != nullptr && dir[0] != 0) ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  if (folder.size() + 1 > size) return 0;
  std::memcpy(out, folder.c_str(), folder.size() + 1);
  return folder.size();
}

bool createTempFile(const char* folder, const char* prefix, char* out, std::size_t size) {
  // One generator for each thread, seeded at its first use, so no lock is needed.
  static thread_local std::mt19937 generator{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    // At most three characters of the prefix are used: "pdfx" with the number 0x2A gives
    // "pdf002A.tmp".
    std::snprintf(name, sizeof name, "%.3s%04X.tmp", prefix, static_cast<unsigned>(generator() & 0xFFFF));
    std::string path = std::string(folder) + name;
    if (path.size() + 1 > size) return false;
    // O_EXCL joins the check and the creation in one step, so an existing file or link of that
    // name is never opened.
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
      ::close(fd);
      std::memcpy(out, path.c_str(), path.size() + 1);
      return true;
    }
    // Only a name already taken is worth another number; an error such as a missing folder would
    // come back each time.
    if (errno != EEXIST) return false;
  }
  return false;
}

namespace {

// The descriptors that hold the owned temporary files of this process, by
// name.
struct HeldFile {
  std::string path;
  int fd;
};
std::mutex heldFilesLock;
std::vector<HeldFile> heldFiles;

constexpr std::size_t kOwnerDigits = 8;
constexpr std::size_t kUniqueDigits = 4;
constexpr char kTempExtension[] = ".tmp";
// An unlocked file this old is abandoned even when its process id is in
// use again.
constexpr time_t kStaleSeconds = 3600;

bool isHexDigits(const char* text, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (std::isxdigit(static_cast<unsigned char>(text[i])) == 0) return false;
  }
  return true;
}

// The owner's process id when the leaf is an owned temporary file's name
// with the prefix, else 0.
pid_t ownerOfName(const char* leaf, const char* prefix) {
  const std::size_t prefixLength = std::strlen(prefix);
  const std::size_t digits = kOwnerDigits + kUniqueDigits;
  if (std::strlen(leaf) != prefixLength + digits + sizeof kTempExtension - 1) return 0;
  if (std::strncmp(leaf, prefix, prefixLength) != 0 || !isHexDigits(leaf + prefixLength, digits)) return 0;
  if (std::strcmp(leaf + prefixLength + digits, kTempExtension) != 0) return 0;
  char owner[kOwnerDigits + 1] = {};
  std::memcpy(owner, leaf + prefixLength, kOwnerDigits);
  return static_cast<pid_t>(std::strtoul(owner, nullptr, 16));
}

bool ownerGone(pid_t owner) { return owner <= 0 || (::kill(owner, 0) != 0 && errno == ESRCH); }

}  // namespace

bool createOwnedTempFile(const char* folder, const char* prefix, char* out, std::size_t size) {
  static thread_local std::mt19937 generator{std::random_device{}()};
  const auto owner = static_cast<unsigned>(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "%.3s%08X%04X%s", prefix, owner, static_cast<unsigned>(generator() & 0xFFFF),
                  kTempExtension);
    std::string path = std::string(folder) + name;
    if (path.size() + 1 > size) return false;
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
      if (errno != EEXIST) return false;
      continue;
    }
    // Held from the moment it exists: an unlocked copy of a live owner is
    // one that was just made, which a sweep leaves alone by its owner's id
    // (and holds for no more than a look at it, hence the wait).
    bool held = ::flock(fd, LOCK_EX) == 0;
    if (held) {
      try {
        std::lock_guard<std::mutex> guard(heldFilesLock);
        heldFiles.push_back({path, fd});
      } catch (...) {
        held = false;
      }
    }
    if (!held) {
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
  }
  return false;
}

bool deleteOwnedTempFile(const char* bytePath) {
  if (bytePath == nullptr) return false;
  // Deleted before the hold goes, so that no sweep sees it unheld.
  const bool deleted = ::unlink(bytePath) == 0;
  std::lock_guard<std::mutex> guard(heldFilesLock);
  for (std::size_t i = 0; i < heldFiles.size(); ++i) {
    if (heldFiles[i].path == bytePath) {
      ::close(heldFiles[i].fd);
      heldFiles.erase(heldFiles.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  return deleted;
}

std::size_t removeAbandonedTempFiles(const char* folder, const char* prefix) {
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return 0;
  std::size_t removed = 0;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t owner = ownerOfName(entry->d_name, prefix);
    if (owner == 0) continue;
    const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    // The lock is taken while the name is deleted: its owner cannot be
    // holding it, and a live owner never lets it go before deleting it.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && (ownerGone(owner) || now - info.st_mtime > kStaleSeconds) &&
        ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

bool deleteFile(const char* bytePath) { return bytePath != nullptr && ::unlink(bytePath) == 0; }

bool fileIdentity(const char* bytePath, FileIdentity* out) {
  struct stat info {};
  if (bytePath == nullptr || ::stat(bytePath, &info) != 0) return false;
  out->size = static_cast<std::uint64_t>(info.st_size);
  out->modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  out->volume = static_cast<std::uint64_t>(info.st_dev);
  out->file = static_cast<std::uint64_t>(info.st_ino);
  return true;
}

std::int64_t openFileLength(std::FILE* file) {
  static_assert(sizeof(off_t) == 8, "the build reads files past 2 GiB (_FILE_OFFSET_BITS=64)");
  if (file == nullptr || ::fseeko(file, 0, SEEK_END) != 0) return -1;
  return static_cast<std::int64_t>(::ftello(file));
}

bool seekOpenFile(std::FILE* file, std::int64_t offset) {
  return file != nullptr && offset >= 0 && ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool openFileDataRegion(std::FILE* file, std::int64_t offset, std::int64_t* start, std::int64_t* end) {
  if (file == nullptr || offset < 0) return false;
  const int fd = ::fileno(file);
  if (fd < 0) return false;
  // The C library keeps its own idea of where the descriptor stands: it is
  // put back exactly.
  const off_t kept = ::lseek(fd, 0, SEEK_CUR);
  const off_t length = kept < 0 ? -1 : ::lseek(fd, 0, SEEK_END);
  if (length < 0) return false;
  *start = offset;
  *end = length;
  if (offset < length) {
    const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    if (data >= offset) {
      const off_t hole = ::lseek(fd, data, SEEK_HOLE);
      *start = data;
      *end = hole > data ? hole : length;
    } else if (data < 0 && errno == ENXIO) {
      // Only a hole from the offset to the end.
      *start = length;
    }
  }
  ::lseek(fd, kept, SEEK_SET);
  return true;
}

bool truncateFile(const char16_t* name, std::uint32_t length) {
  // A UTF-16 unit needs at most three bytes in UTF-8, so any name within kMaxPath fits. An empty
  // name converts to length 0 and is refused.
  char path[4 * kMaxPath];
  if (name == nullptr || wideToCodePage(name, path, sizeof path) == 0) return false;
  return ::truncate(path, static_cast<off_t>(length)) == 0;
}

namespace {

// Both names of a move in the system's bytes; false when either has none.
bool bytePathsOf(const char16_t* from, const char16_t* to, char (&source)[4 * kMaxPath], char (&target)[4 * kMaxPath]) {
  return from != nullptr && to != nullptr && wideToCodePage(from, source, sizeof source) != 0 &&
         wideToCodePage(to, target, sizeof target) != 0;
}

}  // namespace

bool replaceFile(const char16_t* from, const char16_t* to) {
  char source[4 * kMaxPath];
  char target[4 * kMaxPath];
  if (!bytePathsOf(from, to, source, target)) return false;
  struct stat old {};
  if (::stat(target, &old) == 0 && ::chmod(source, old.st_mode & 07777) != 0) return false;
  return ::rename(source, target) == 0;
}

bool replaceFileLeavingOld(const char16_t* from, const char16_t* to, bool* replacedLeft) {
  *replacedLeft = false;
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  char source[4 * kMaxPath];
  char target[4 * kMaxPath];
  if (!bytePathsOf(from, to, source, target)) return false;
  struct stat old {};
  if (::lstat(target, &old) == 0 && S_ISREG(old.st_mode)) {
    if (::chmod(source, old.st_mode & 07777) != 0) return false;
    if (::renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
      *replacedLeft = true;
      return true;
    }
    // A file system that cannot swap (EINVAL), or the old file gone since
    // (ENOENT): a plain rename.
  }
  return replaceFile(from, to);
#else
  return replaceFile(from, to);
#endif
}

std::size_t linkTarget(const char16_t* name, char16_t* out, std::size_t size) {
  char path[4 * kMaxPath];
  struct stat info {};
  if (wideToCodePage(name, path, sizeof path) != 0 && ::lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
    // With a null buffer realpath allocates the result, which is freed below. It fails for a link
    // whose target does not exist, and then the name itself is copied.
    if (char* resolved = ::realpath(path, nullptr)) {
      const std::size_t length = codePageToWide(resolved, out, size);
      std::free(resolved);
      return length;
    }
  }
  std::size_t length = 0;
  while (name[length] != 0) ++length;
  if (length + 1 > size) return 0;
  std::memcpy(out, name, (length + 1) * sizeof(char16_t));
  return length;
}

bool deleteFile(const char16_t* name) {
  char path[4 * kMaxPath];
  return name != nullptr && wideToCodePage(name, path, sizeof path) != 0 && ::unlink(path) == 0;
}

std::size_t shortPathName(const char16_t* name, char16_t* out, std::size_t size) {
  std::size_t length = 0;
  while (name[length] != 0) ++length;
  // Too small a buffer returns the size needed with the terminator: ten units into a buffer of 10
  // give 11, into one of 11 they give 10.
  if (length + 1 > size) return length + 1;
  std::memcpy(out, name, (length + 1) * sizeof(char16_t));
  return length;
}

std::size_t wideToCodePage(const char16_t* text, char* out, std::size_t size) {
  if (size == 0) return 0;
  std::size_t n = 0;
  for (std::size_t i = 0; text[i] != 0; ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A text ending after a high surrogate stops here, since its terminator is outside the
      // range. The pair D83D DE00 combines to 0x1F600.
      if (text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return 0;
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return 0;
    }
    if (!putUtf8(c, out, size, n)) return 0;
  }
  out[n] = 0;
  // An empty text also returns 0, as a failure does, though out then holds a terminated empty
  // string.
  return n;
}

std::size_t codePageToWide(const char* text, char16_t* out, std::size_t size) {
  if (size == 0) return 0;
  std::size_t n = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  while (*in != 0) {
    std::uint32_t c;
    int extra;
    if (*in < 0x80) {
      c = *in;
      extra = 0;
    } else if ((*in & 0xE0) == 0xC0) {
      c = *in & 0x1F;
      extra = 1;
    } else if ((*in & 0xF0) == 0xE0) {
      c = *in & 0x0F;
      extra = 2;
    } else if ((*in & 0xF8) == 0xF0) {
      c = *in & 0x07;
      extra = 3;
    } else
      return 0;
    ++in;
    for (int k = 0; k < extra; ++k, ++in) {
      // The terminator fails this test as well, so a sequence cut short at the end of the text is
      // never read past.
      if ((*in & 0xC0) != 0x80) return 0;
      c = (c << 6) | (*in & 0x3F);
    }
    // Code points from 0x10000 take a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which splits
    // into D83D and DE00.
    std::size_t units = c >= 0x10000 ? 2 : 1;
    if (n + units >= size) return 0;
    if (units == 2) {
      c -= 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(c);
    }
  }
  out[n] = 0;
  return n;
}

GlobalHandle globalAlloc(std::size_t size) {
  // calloc supplies both the zeroed contents and a lock count of zero; a size of 0 still gets one
  // byte behind the header.
  void* memory = std::calloc(1, offsetof(GlobalBlock, data) + (size == 0 ? 1 : size));
  if (memory == nullptr) return nullptr;
  auto* block = static_cast<GlobalBlock*>(memory);
  block->size = size;
  return block;
}

void* globalLock(GlobalHandle handle) {
  if (handle == nullptr) return nullptr;
  auto* block = static_cast<GlobalBlock*>(handle);
  // The block never moves, so repeated locks return the same address and the count is only
  // bookkeeping; globalFree does not look at it.
  ++block->locks;
  return block->data;
}

void globalUnlock(GlobalHandle handle) {
  if (handle == nullptr) return;
  auto* block = static_cast<GlobalBlock*>(handle);
  if (block->locks > 0) --block->locks;
}

void globalFree(GlobalHandle handle) { std::free(handle); }

GlobalHandle globalHandle(const void* locked) { return locked == nullptr ? nullptr : blockOf(locked); }

PaletteHandle createPalette(const std::uint8_t* entries, std::size_t count) {
  // The limit comes before the copy of four bytes for each entry.
  if (count > 256) return nullptr;
  auto* palette = static_cast<PosixPalette*>(std::calloc(1, sizeof(PosixPalette)));
  if (palette == nullptr) return nullptr;
  palette->count = static_cast<std::uint32_t>(count);
  std::memcpy(palette->entries, entries, count * 4);
  return palette;
}

void deletePalette(PaletteHandle palette) { std::free(palette); }

std::size_t paletteEntries(PaletteHandle palette, std::uint8_t* out, std::size_t maxCount) {
  if (palette == nullptr) return 0;
  const auto* p = static_cast<const PosixPalette*>(palette);
  std::size_t count = p->count < maxCount ? p->count : maxCount;
  std::memcpy(out, p->entries, count * 4);
  return count;
}

std::size_t fontsFolder(char* out, std::size_t size) {
  // The system's font folder: Debian keeps its fonts under this tree.
  static const char* const candidates[] = {"/usr/share/fonts", "/usr/local/share/fonts"};
  for (const char* folder : candidates) {
    struct stat info {};
    if (::stat(folder, &info) == 0 && S_ISDIR(info.st_mode)) {
      std::size_t length = std::strlen(folder);
      // The first folder that exists decides: if its name does not fit, the second is not tried.
      if (length + 1 > size) return 0;
      std::memcpy(out, folder, length + 1);
      return length;
    }
  }
  return 0;
}

std::size_t windowsDirectory(char* out, std::size_t size) {
  // The folder below which the system keeps its shared data ("Fonts" among
  // it, as the fallback of the fonts lookup expects).
  static const char folder[] = "/usr/share";
  // sizeof counts the terminator, so 11 bytes are needed and 10 are returned.
  if (sizeof folder > size) return 0;
  std::memcpy(out, folder, sizeof folder);
  return sizeof folder - 1;
}

bool callGuarded(void (*fn)(void*), void* context) {
  installFaultHandlers();
  sigjmp_buf jump;
  sigjmp_buf* outer = guardJump;
  bool normal = true;
  guardedCalls.fetch_add(1, std::memory_order_acq_rel);
  if (sigsetjmp(jump, 1) == 0) {
    guardJump = &jump;
    fn(context);
  } else {
    normal = false;
  }
  guardJump = outer;
  guardedCalls.fetch_sub(1, std::memory_order_acq_rel);
  return normal;
}

// Held for a few instructions only, so a turn given up now and then is
// all the waiting it needs.
void ShortLock::lock() {
  std::atomic_ref<void*> word(state_);
  void* const taken = this;
  for (int spins = 0;; ++spins) {
    void* expected = nullptr;
    if (word.compare_exchange_weak(expected, taken, std::memory_order_acquire, std::memory_order_relaxed)) return;
    if (spins >= 64) sched_yield();
  }
}

void ShortLock::unlock() { std::atomic_ref<void*>(state_).store(nullptr, std::memory_order_release); }

ThreadSlot allocThreadSlot() {
  pthread_key_t key;
  // The key has no destructor, so a value still set when a thread ends is simply dropped; whoever
  // stored it must free it.
  if (pthread_key_create(&key, nullptr) != 0 || key > 0x7FFFFFFF) return kNoThreadSlot;
  return static_cast<ThreadSlot>(key);
}

void freeThreadSlot(ThreadSlot slot) {
  if (slot != kNoThreadSlot) pthread_key_delete(static_cast<pthread_key_t>(slot));
}

void setThreadSlotValue(ThreadSlot slot, void* value) {
  if (slot != kNoThreadSlot) pthread_setspecific(static_cast<pthread_key_t>(slot), value);
}

void* threadSlotValue(ThreadSlot slot) {
  // A new slot reads as null in each thread until that thread sets it.
  return slot == kNoThreadSlot ? nullptr : pthread_getspecific(static_cast<pthread_key_t>(slot));
}

// Thread-local data of a library is the system's own here and goes with it;
// the fault handlers go back to the host's.
void releaseModuleResources() { restoreFaultHandlers(); }

void setThreadEndHandler(ThreadEndHandler handler) {
  // Changing one handler for another keeps the key and the threads already marked. Deleting the
  // key runs no destructors, so threads that end afterwards report nothing.
  if (handler != nullptr && !threadEndKeyMade) {
    threadEndKeyMade = pthread_key_create(&threadEndKey, threadEnded) == 0;
  } else if (handler == nullptr && threadEndKeyMade) {
    pthread_key_delete(threadEndKey);
    threadEndKeyMade = false;
  }
  threadEndHandler = handler;
}

void noteThreadUse() {
  // Any value but null would do as the mark. A thread that calls this before a handler is set
  // stays unmarked and must call again.
  if (threadEndKeyMade) pthread_setspecific(threadEndKey, reinterpret_cast<void*>(1));
}

}  // namespace pdffilter::platform
