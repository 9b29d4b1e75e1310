#pragma once

// The operating-system services the module needs, behind one interface with
// two implementations: the Windows calls, and a POSIX layer that gives them
// the same meaning (wide text is UTF-16, the system code page is UTF-8,
// every name is its own short form).
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace pdffilter::platform {

constexpr std::size_t kMaxPath = 260;

// Libraries: a bare name is looked for in the module's own folder first,
// then in the program's folder and the system's; never in the current folder
// or along PATH, where a planted library would be found.
using LibraryHandle = void*;
LibraryHandle loadLibrary(const char* name);
void* findSymbol(LibraryHandle library, const char* name);
void freeLibrary(LibraryHandle library);
// For a library that must be let go where it may not be freed (DllMain runs
// under the loader's lock): it is freed by the next freeDeferredLibraries,
// which the module's entries call before their work.  Takes no lock and
// calls nothing outside the system's core.
void freeLibraryLater(LibraryHandle library);
void freeDeferredLibraries();

// The temporary folder, with a trailing separator; 0 when it cannot be had.
// Otherwise the length written (in bytes, excluding the terminator).
std::size_t tempFolder(char* out, std::size_t size);
// Creates a new empty file "<folder><prefix><hex digits>.tmp" exclusively,
// readable and writable by its owner only, and writes its name into out.
// Returns false when no file could be created.
bool createTempFile(const char* folder, const char* prefix, char* out, std::size_t size);
bool deleteFile(const char* bytePath);
// The length of a file open through the C library, in 64 bits whatever the
// build (a 32-bit long cannot hold a length past 2 GiB); -1 when it cannot
// be had.  The file's position is left at its end.
std::int64_t openFileLength(std::FILE* file);
// Moves the position of a file open through the C library to an absolute
// offset in 64 bits (fseek takes a long, 32 bits in the 32-bit builds).
bool seekOpenFile(std::FILE* file, std::int64_t offset);
// The stretch of data at or after an offset of a file open through the C
// library, [*start, *end): the bytes from offset to *start are a hole's
// zeros.  Where the system cannot tell, all of the file is data (*start is
// offset, *end its length); past the last data both are the length.  A scan
// through a sparse file jumps its holes with it instead of reading their
// zeros.  The file's position is left as it was; false when the file
// cannot be looked at.
bool openFileDataRegion(std::FILE* file, std::int64_t offset, std::int64_t* start, std::int64_t* end);
// The module's copies of its inputs: a temporary file that names its owner
// and is held while the owner keeps it, so that a copy left by a process
// that was killed can be told from one in use and removed later.  On POSIX
// it is "<folder><prefix><owner's process id: 8 hex digits><4 hex
// digits>.tmp", created as createTempFile does and held under an exclusive
// flock(2) on a descriptor kept open until deleteOwnedTempFile; on Windows
// the name is the same, the file created new (CREATE_NEW) and held by a
// handle that shares it for reading and writing but not for deletion, so
// that nobody deletes it while its owner lives.
bool createOwnedTempFile(const char* folder, const char* prefix, char* out, std::size_t size);
// Deletes such a file, then lets its hold go.
bool deleteOwnedTempFile(const char* bytePath);
// Deletes the files createOwnedTempFile made in the folder with the prefix
// whose owner is gone: nobody holds the lock, and the process the name
// names does not exist (or the file has not changed for an hour, for a
// process id used again).  Only regular files of this user, never through
// a link.  On Windows a file is held when it cannot be deleted.  The
// number deleted.
std::size_t removeAbandonedTempFiles(const char* folder, const char* prefix);

// What tells one state of a file from another: its size, its last write
// and the file itself (POSIX: device and inode; Windows: volume serial and
// file index), so that a file replaced or rewritten under the same name is
// told apart.  False when the file cannot be looked at.
struct FileIdentity {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own units
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};
bool fileIdentity(const char* bytePath, FileIdentity* out);
// Cuts a file back to a length (to undo a section that could not be
// completed).  The file must not be open through the host at the time.
bool truncateFile(const char16_t* name, std::uint32_t length);
// Puts a finished file in the place of another in one step: `to` is either
// its old self or the new file, never a mixture, even if the process dies.
// The new file takes the permissions of a file it replaces.  Neither may be
// open at the time.  No flush to the disk is forced (a save would wait for
// it many times longer than it takes).
bool replaceFile(const char16_t* from, const char16_t* to);
// The same, but where the system can swap two names in one step, the file
// replaced is left under `from`'s name (*replacedLeft true) for the caller
// to delete when it suits it: letting go of a large file's blocks may keep
// the file system busy for milliseconds, and a rename over an existing file
// may make it write the new file's data out first (ext4's auto_da_alloc).
// Elsewhere, and where `to` did not exist, as replaceFile.
bool replaceFileLeavingOld(const char16_t* from, const char16_t* to, bool* replacedLeft);
// The file a name ends at once symbolic links are followed (the name itself
// where there are none, or it does not exist); 0 when it does not fit.
std::size_t linkTarget(const char16_t* name, char16_t* out, std::size_t size);
// Deletes a file by its wide name.
bool deleteFile(const char16_t* name);

// Short (8.3) form of a wide name; 0 on failure, else its length in code
// units.  A result larger than size means the buffer was too small.
std::size_t shortPathName(const char16_t* name, char16_t* out, std::size_t size);

// Conversions between wide text and the system code page.  Both write a
// terminated string and return its length, or 0 when the text cannot be
// converted exactly (a character the code page lacks, a lone surrogate) or
// does not fit.
std::size_t wideToCodePage(const char16_t* text, char* out, std::size_t size);
std::size_t codePageToWide(const char* text, char16_t* out, std::size_t size);

// Movable global memory, zeroed on allocation.
using GlobalHandle = void*;
GlobalHandle globalAlloc(std::size_t size);
void* globalLock(GlobalHandle handle);
void globalUnlock(GlobalHandle handle);
void globalFree(GlobalHandle handle);
// The handle of a block from its locked address.
GlobalHandle globalHandle(const void* locked);

// Logical palettes: entries are red, green, blue, flags.
using PaletteHandle = void*;
PaletteHandle createPalette(const std::uint8_t* entries, std::size_t count);
void deletePalette(PaletteHandle palette);
// Reads a palette back (the host kernel does this for the bitmap's table).
std::size_t paletteEntries(PaletteHandle palette, std::uint8_t* out, std::size_t maxCount);

// The shell's fonts folder and the Windows directory; 0 when unknown.
std::size_t fontsFolder(char* out, std::size_t size);
std::size_t windowsDirectory(char* out, std::size_t size);

// Runs fn(context) and reports whether it returned normally: false means a
// processor fault (an access violation or the like) was caught during it.
// Calls on any number of threads are guarded each on its own: the handler
// (signal handlers for SIGSEGV, SIGBUS, SIGILL and SIGFPE on POSIX, a
// vectored exception handler on Windows) is set once, at the first call,
// and stays until releaseModuleResources.  A fault outside a guarded call
// of its own thread, and a signal sent by a process, go to the handler the
// host had before (its default, if it had none); a host that sets its own
// handler after the module's must pass such faults on to the module's.
bool callGuarded(void (*fn)(void*), void* context);

// Calls fn with count word arguments (the first at args[0]) and returns
// what it returned, whichever convention it was built with: the stack is
// put back from the frame, not by the callee's count.  popped (if not null)
// receives the bytes the callee removed, 0 for the C convention.  For
// libraries whose convention the module cannot know, on 32-bit Windows.
#if defined(_WIN32) && defined(__i386__)
std::int32_t callKeepingStack(const void* fn, const std::uintptr_t* args, std::size_t count, std::int32_t* popped);
#endif

// A lock for process-wide state, held for a few instructions at a time (a
// list changed, a slot taken).  A zeroed object is unlocked, so one at
// namespace scope is ready before any constructor runs and needs nothing
// given back at unload; it never calls outside the system's core, so it
// may be taken under the loader's lock.
class ShortLock {
 public:
  constexpr ShortLock() = default;
  ShortLock(const ShortLock&) = delete;
  ShortLock& operator=(const ShortLock&) = delete;
  void lock();
  void unlock();

 private:
  // An SRW lock on Windows, a word waited on where the system has no
  // statically made lock of a fixed size.
  void* state_ = nullptr;
};

class ShortLockHold {
 public:
  explicit ShortLockHold(ShortLock& lock) : lock_(lock) { lock_.lock(); }
  ShortLockHold(const ShortLockHold&) = delete;
  ShortLockHold& operator=(const ShortLockHold&) = delete;
  ~ShortLockHold() { lock_.unlock(); }

 private:
  ShortLock& lock_;
};

// Thread slots of the module's own.  A slot is given back when the module
// is unloaded, so that loading and unloading it never runs out of them.
using ThreadSlot = std::int32_t;
constexpr ThreadSlot kNoThreadSlot = -1;
ThreadSlot allocThreadSlot();
void freeThreadSlot(ThreadSlot slot);
void setThreadSlotValue(ThreadSlot slot, void* value);
void* threadSlotValue(ThreadSlot slot);

// Gives back what this layer holds for the module in the process (its
// guard's thread slot and handler; the host's signal handlers, where the
// module's are still the process's), as the module is unloaded.  Safe under the loader's
// lock; what is needed later is taken again.
void releaseModuleResources();

// Thread-end and process-end notifications, delivered to the module's
// DllMain with its reasons.  noteThreadUse marks the calling thread so that
// its end is reported.  A null handler stops the notifications and gives
// back what they hold (before the module is unloaded).
using ThreadEndHandler = void (*)(int reason);
void setThreadEndHandler(ThreadEndHandler handler);
void noteThreadUse();

}  // namespace pdffilter::platform
