// The Windows implementation of the platform layer: thin wrappers over the
// system calls the module is specified against.
#include "platform/Platform.h"

#include "platform/FileSafety.h"

// windows.h must precede the other system headers.
#include <windows.h>

#include <io.h>
#include <shlobj.h>
#include <winioctl.h>

#include <csetjmp>
#include <cstring>
#include <cwchar>
#include <string>

// pf_call_keeping_stack(fn, args, count, popped), C convention: copies the
// arguments below a 16-byte aligned stack top, calls, measures what the
// callee removed and restores the stack from the frame pointer.
extern "C" std::int32_t pfCallKeepingStack(const void* fn, const std::uintptr_t* args, std::size_t count,
                                           std::int32_t* popped) asm("pf_call_keeping_stack");
#if defined(__i386__)
// Arguments sit at 8(%ebp) fn, 12 args, 16 count and 20 popped. The room for them is taken before
// the stack is aligned down, so the first argument lies exactly on the 16-byte boundary. edi keeps
// the stack top from before the call, and callees preserve it. The difference afterwards is what
// the callee removed: with three arguments, 12 if it pops its own, 0 if the caller must. From the
// call to ret only ecx, edx and edi are written, so the callee's result in eax passes through.
// popped may be null.
asm(R"(
  .text
  .globl pf_call_keeping_stack
  .def pf_call_keeping_stack; .scl 2; .type 32; .endef
pf_call_keeping_stack:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  pushl %edi
  movl 16(%ebp), %ecx
  movl 12(%ebp), %esi
  leal 0(,%ecx,4), %eax
  subl %eax, %esp
  andl $-16, %esp
  movl %esp, %edi
  cld
  rep movsl
  movl %esp, %edi
  call *8(%ebp)
  movl %esp, %ecx
  subl %edi, %ecx
  movl 20(%ebp), %edx
  testl %edx, %edx
  jz 1f
  movl %ecx, (%edx)
1:
  leal -8(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebp
  ret
)");
#endif

namespace pdffilter::platform {

namespace {

// Each thread's innermost guard, in a system slot of this layer's own: the
// compiler's thread_local would take a slot at every load of the module
// and never give it back.  Taken on first use, given back as the module
// unloads (releaseModuleResources).
LONG guardSlot = static_cast<LONG>(TLS_OUT_OF_INDEXES);

// Allocates the slot on first use without a lock. Threads that race here may each allocate one,
// but the compare-exchange lets a single index into guardSlot and the losers free theirs, so all
// callers agree on the slot.
DWORD guardSlotIndex() {
  // Exchanging 0 for 0 never changes the value; it serves as an atomic read.
  auto slot = static_cast<DWORD>(InterlockedCompareExchange(&guardSlot, 0, 0));
  if (slot != TLS_OUT_OF_INDEXES) return slot;
  DWORD made = TlsAlloc();
  if (made == TLS_OUT_OF_INDEXES) return made;
  auto previous = static_cast<DWORD>(
      InterlockedCompareExchange(&guardSlot, static_cast<LONG>(made), static_cast<LONG>(TLS_OUT_OF_INDEXES)));
  if (previous == TLS_OUT_OF_INDEXES) return made;
  TlsFree(made);  // another thread made it first
  return previous;
}

// Runs on the thread that raised the exception, for exceptions anywhere in the process while a
// guard is registered. It therefore passes on other codes, and faults of threads that have no jump
// buffer in the slot.
LONG CALLBACK faultFilter(EXCEPTION_POINTERS* info) {
  DWORD code = info->ExceptionRecord->ExceptionCode;
  bool fault = code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_ILLEGAL_INSTRUCTION ||
               code == EXCEPTION_INT_DIVIDE_BY_ZERO || code == EXCEPTION_STACK_OVERFLOW ||
               code == EXCEPTION_PRIV_INSTRUCTION || code == EXCEPTION_IN_PAGE_ERROR;
  if (!fault) return EXCEPTION_CONTINUE_SEARCH;
  // Only reads the slot and never allocates one: without a slot no guard can be active.
  auto slot = static_cast<DWORD>(InterlockedCompareExchange(&guardSlot, 0, 0));
  auto* jump = slot == TLS_OUT_OF_INDEXES ? nullptr : static_cast<std::jmp_buf*>(TlsGetValue(slot));
  // Does not return: control resumes at the setjmp in callGuarded, which then yields 1.
  if (jump != nullptr) std::longjmp(*jump, 1);
  return EXCEPTION_CONTINUE_SEARCH;
}

// The filter is added to the process's handlers once, at the first guarded
// call, and removed as the module unloads: nothing process-wide changes
// around a call, so one thread's call ending never unguards another's.  It
// passes on every exception outside a guarded call of its own thread; a
// vectored handler the host adds later in front of it sees faults of
// guarded calls first and must pass them on.
PVOID faultFilterHandle = nullptr;
ShortLock faultFilterLock;

bool addFaultFilter() {
  if (InterlockedCompareExchangePointer(&faultFilterHandle, nullptr, nullptr) != nullptr) return true;
  ShortLockHold hold(faultFilterLock);
  if (faultFilterHandle == nullptr) {
    InterlockedExchangePointer(&faultFilterHandle, AddVectoredExceptionHandler(1, faultFilter));
  }
  return faultFilterHandle != nullptr;
}

// The folder of the module (or program) that holds this code, with its
// trailing separator; empty when it cannot be had.
std::wstring ownFolder() {
  HMODULE self = nullptr;
  // The address of this very function identifies the module. The reference count is left alone, so
  // no FreeLibrary is owed for self.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ownFolder), &self)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut off, so only a smaller one is a
    // whole path. Otherwise the buffer doubles, 260, 520 and so on up to 33280, and the search
    // gives up after that attempt.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring{} : path.substr(0, slash + 1);
}

std::wstring widened(const char* text) {
  // The length -1 makes the count include the terminator: "abc" gives 4, and the final resize
  // drops it to 3. Bytes invalid in the code page give an empty string, which loadLibrary treats
  // as failure.
  int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, out.data(), n);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

}  // namespace

// Tries places in a fixed order: a name with a separator or colon is taken as a path, a bare name
// is looked for beside this module, and only then in the program's folder and System32.
LibraryHandle loadLibrary(const char* name) {
  if (name == nullptr || name[0] == 0) return nullptr;
  std::wstring wide = widened(name);
  if (wide.empty()) return nullptr;
  if (wide.find_first_of(L"\\/:") != std::wstring::npos) {
    // A path: that file, with its own dependencies looked for beside it.
    return LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  std::wstring besideModule = ownFolder();
  if (!besideModule.empty()) {
    besideModule += wide;
    // A file found here settles the matter: if it fails to load, the result is null and the system
    // folders are not tried.
    if (GetFileAttributesW(besideModule.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return LoadLibraryExW(besideModule.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
  }
  // These flags replace the default search order, so the current folder and PATH are not
  // consulted.
  return LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* findSymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void freeLibrary(LibraryHandle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

namespace {

struct DeferredLibrary {
  SLIST_ENTRY entry;  // first: the list links through it
  HMODULE library;
};

// The header needs the alignment the interlocked list calls demand. The static bool initializes it
// exactly once, even when threads arrive together, before its address is handed out.
SLIST_HEADER* deferredLibraries() {
  alignas(MEMORY_ALLOCATION_ALIGNMENT) static SLIST_HEADER header;
  static const bool made = (InitializeSListHead(&header), true);
  (void)made;
  return &header;
}

}  // namespace

// Only queues the handle; the reference is dropped when freeDeferredLibraries runs. The node
// belongs to the list from the push on.
void freeLibraryLater(LibraryHandle library) {
  if (library == nullptr) return;
  auto* node = static_cast<DeferredLibrary*>(HeapAlloc(GetProcessHeap(), 0, sizeof(DeferredLibrary)));
  if (node == nullptr) return;  // the library then stays loaded
  node->library = static_cast<HMODULE>(library);
  InterlockedPushEntrySList(deferredLibraries(), &node->entry);
}

void freeDeferredLibraries() {
  // Takes the whole list in one atomic step, so libraries queued during the loop wait for the next
  // call. The last one queued is freed first.
  SLIST_ENTRY* entry = InterlockedFlushSList(deferredLibraries());
  while (entry != nullptr) {
    auto* node = reinterpret_cast<DeferredLibrary*>(entry);
    // The link must be read before the node that holds it is freed.
    entry = entry->Next;
    FreeLibrary(node->library);
    HeapFree(GetProcessHeap(), 0, node);
  }
}

std::size_t tempFolder(char* out, std::size_t size) {
  // The wide names: the ANSI calls spell a character the code page lacks
  // as "?", a folder that does not exist.  The interpreter and the reader
  // take byte text, so a folder the code page cannot spell goes by its
  // short form.
  wchar_t wide[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, wide);
  if (n == 0 || n > MAX_PATH) return 0;
  const auto* folder = reinterpret_cast<const char16_t*>(wide);
  std::size_t length = wideToCodePage(folder, out, size);
  if (length == 0) {
    wchar_t shortForm[MAX_PATH + 1];
    DWORD units = GetShortPathNameW(wide, shortForm, MAX_PATH + 1);
    if (units == 0 || units > MAX_PATH) return 0;
    length = wideToCodePage(reinterpret_cast<const char16_t*>(shortForm), out, size);
  }
  if (length == 0 || length + 2 > size) return 0;
  if (out[length - 1] != '\\' && out[length - 1] != '/') {
    out[length++] = '\\';
    out[length] = 0;
  }
  return length;
}

bool createTempFile(const char* folder, const char* prefix, char* out, std::size_t size) {
  if (size < MAX_PATH) return false;
  wchar_t wideFolder[MAX_PATH];
  wchar_t widePrefix[8];
  if (codePageToWide(folder, reinterpret_cast<char16_t*>(wideFolder), MAX_PATH) == 0 ||
      codePageToWide(prefix, reinterpret_cast<char16_t*>(widePrefix), 8) == 0) {
    return false;
  }
  wchar_t made[MAX_PATH];
  if (GetTempFileNameW(wideFolder, widePrefix, 0, made) == 0) return false;
  // The folder has a byte form and the rest of the name is the prefix and
  // hexadecimal digits, so this converts; if it did not, the file goes.
  if (wideToCodePage(reinterpret_cast<const char16_t*>(made), out, size) != 0) return true;
  DeleteFileW(made);
  return false;
}

namespace {

// The handles that hold the owned temporary files of this process: each
// opened for reading with no sharing for deletion, so that no other
// process (nor this one) deletes the file while it is held.  A list under
// a short lock, in the process heap.
struct HeldTempFile {
  HeldTempFile* next;
  HANDLE handle;
  char path[MAX_PATH * 4];
};
HeldTempFile* heldTempFiles = nullptr;
ShortLock heldTempFilesLock;

constexpr std::size_t kOwnerDigits = 8;
constexpr std::size_t kUniqueDigits = 4;
// An unheld file this old is abandoned even when its process id is in use
// again (in 100-nanosecond units).
constexpr std::uint64_t kStaleTime = 3600ull * 10000000ull;

bool isHexDigits(const wchar_t* text, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const wchar_t c = text[i];
    if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

// The owner's process id when the name is an owned temporary file's with
// the prefix, else 0.
DWORD ownerOfName(const wchar_t* name, const wchar_t* prefix) {
  const std::size_t prefixLength = wcslen(prefix);
  const std::size_t digits = kOwnerDigits + kUniqueDigits;
  if (wcslen(name) != prefixLength + digits + 4 || _wcsnicmp(name, prefix, prefixLength) != 0 ||
      !isHexDigits(name + prefixLength, digits) || _wcsicmp(name + prefixLength + digits, L".tmp") != 0) {
    return 0;
  }
  wchar_t owner[kOwnerDigits + 1] = {};
  std::memcpy(owner, name + prefixLength, kOwnerDigits * sizeof(wchar_t));
  return static_cast<DWORD>(wcstoul(owner, nullptr, 16));
}

std::uint64_t fileTimeValue(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

bool createOwnedTempFile(const char* folder, const char* prefix, char* out, std::size_t size) {
  wchar_t wideFolder[MAX_PATH];
  wchar_t widePrefix[8];
  if (codePageToWide(folder, reinterpret_cast<char16_t*>(wideFolder), MAX_PATH) == 0 ||
      codePageToWide(prefix, reinterpret_cast<char16_t*>(widePrefix), 8) == 0) {
    return false;
  }
  widePrefix[3] = 0;
  auto* held = static_cast<HeldTempFile*>(HeapAlloc(GetProcessHeap(), 0, sizeof(HeldTempFile)));
  if (held == nullptr) return false;
  static volatile LONG counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto unique = static_cast<unsigned>(InterlockedIncrement(&counter) + GetTickCount() * 7919u) & 0xFFFF;
    wchar_t name[MAX_PATH];
    const int length = _snwprintf(name, MAX_PATH, L"%ls%ls%08X%04X.tmp", wideFolder, widePrefix,
                                  static_cast<unsigned>(GetCurrentProcessId()), unique);
    if (length < 0 || length >= MAX_PATH) break;
    // Made and held in one step: from its first moment it cannot be deleted
    // by anyone but through this handle's end.  Readers and writers share it.
    HANDLE handle = CreateFileW(name, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      break;
    }
    if (size > sizeof held->path) size = sizeof held->path;
    if (wideToCodePage(reinterpret_cast<const char16_t*>(name), held->path, size) == 0) {
      CloseHandle(handle);
      DeleteFileW(name);
      break;
    }
    std::memcpy(out, held->path, std::strlen(held->path) + 1);
    held->handle = handle;
    ShortLockHold hold(heldTempFilesLock);
    held->next = heldTempFiles;
    heldTempFiles = held;
    return true;
  }
  HeapFree(GetProcessHeap(), 0, held);
  return false;
}

bool deleteOwnedTempFile(const char* bytePath) {
  if (bytePath == nullptr) return false;
  HeldTempFile* held = nullptr;
  {
    ShortLockHold hold(heldTempFilesLock);
    for (HeldTempFile** link = &heldTempFiles; *link != nullptr; link = &(*link)->next) {
      if (std::strcmp((*link)->path, bytePath) == 0) {
        held = *link;
        *link = held->next;
        break;
      }
    }
  }
  // The hold goes first: Windows deletes no file a handle holds without
  // sharing for it.  A sweep meanwhile finds its owner running.
  if (held != nullptr) {
    CloseHandle(held->handle);
    HeapFree(GetProcessHeap(), 0, held);
  }
  return deleteFile(bytePath);
}

std::size_t removeAbandonedTempFiles(const char* folder, const char* prefix) {
  wchar_t wideFolder[MAX_PATH];
  wchar_t widePrefix[8];
  if (codePageToWide(folder, reinterpret_cast<char16_t*>(wideFolder), MAX_PATH) == 0 ||
      codePageToWide(prefix, reinterpret_cast<char16_t*>(widePrefix), 8) == 0) {
    return 0;
  }
  widePrefix[3] = 0;
  wchar_t pattern[MAX_PATH];
  const int patternLength = _snwprintf(pattern, MAX_PATH, L"%ls%ls*.tmp", wideFolder, widePrefix);
  if (patternLength < 0 || patternLength >= MAX_PATH) return 0;
  FILETIME nowTime{};
  GetSystemTimeAsFileTime(&nowTime);
  const std::uint64_t now = fileTimeValue(nowTime);
  std::size_t removed = 0;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    const DWORD owner = ownerOfName(found.cFileName, widePrefix);
    // Plain files only, never through a link.
    if (owner == 0 || (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    const bool stale = now > fileTimeValue(found.ftLastWriteTime) + kStaleTime;
    if ((owner != GetCurrentProcessId() && !processRunning(owner)) || stale) {
      wchar_t path[MAX_PATH];
      const int length = _snwprintf(path, MAX_PATH, L"%ls%ls", wideFolder, found.cFileName);
      // A file still held is not deleted: its owner lives on.
      if (length > 0 && length < MAX_PATH && DeleteFileW(path) != 0) ++removed;
    }
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
  return removed;
}

bool deleteFile(const char* bytePath) { return bytePath != nullptr && DeleteFileA(bytePath) != 0; }

bool fileIdentity(const char* bytePath, FileIdentity* out) {
  if (bytePath == nullptr) return false;
  // Looking at the file must not stand in the way of anyone's deleting or
  // writing it meanwhile.
  HANDLE file = CreateFileA(bytePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!known) return false;
  out->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out->modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                            info.ftLastWriteTime.dwLowDateTime);
  out->volume = info.dwVolumeSerialNumber;
  out->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

std::int64_t openFileLength(std::FILE* file) {
  if (file == nullptr || ::_fseeki64(file, 0, SEEK_END) != 0) return -1;
  return static_cast<std::int64_t>(::_ftelli64(file));
}

bool seekOpenFile(std::FILE* file, std::int64_t offset) {
  return file != nullptr && offset >= 0 && ::_fseeki64(file, offset, SEEK_SET) == 0;
}

bool openFileDataRegion(std::FILE* file, std::int64_t offset, std::int64_t* start, std::int64_t* end) {
  if (file == nullptr || offset < 0) return false;
  const int descriptor = ::_fileno(file);
  if (descriptor < 0) return false;
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  LARGE_INTEGER size{};
  if (handle == INVALID_HANDLE_VALUE || GetFileSizeEx(handle, &size) == 0) return false;
  *start = offset;
  *end = size.QuadPart;
  // Only a file marked sparse has holes; any other is all data.
  BY_HANDLE_FILE_INFORMATION info{};
  if (offset >= size.QuadPart || GetFileInformationByHandle(handle, &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) == 0) {
    return true;
  }
  FILE_ALLOCATED_RANGE_BUFFER query{};
  query.FileOffset.QuadPart = offset;
  query.Length.QuadPart = size.QuadPart - offset;
  FILE_ALLOCATED_RANGE_BUFFER first{};
  DWORD got = 0;
  if (DeviceIoControl(handle, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, &first, sizeof first, &got,
                      nullptr) == 0 &&
      GetLastError() != ERROR_MORE_DATA) {
    return true;
  }
  if (got < sizeof first) {
    *start = size.QuadPart;
  } else {
    const std::int64_t from = first.FileOffset.QuadPart;
    const std::int64_t to = from + first.Length.QuadPart;
    if (to > offset) {
      *start = from > offset ? from : offset;
      *end = to < size.QuadPart ? to : size.QuadPart;
    }
  }
  return true;
}

bool truncateFile(const char16_t* name, std::uint32_t length) {
  HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(name), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Passing a high part makes the system read length as the low half of a 64-bit offset. Without
  // it, 0x80000000 would count as a negative distance.
  LONG high = 0;
  bool done = SetFilePointer(file, static_cast<LONG>(length), &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
              SetEndOfFile(file) != 0;
  CloseHandle(file);
  return done;
}

bool replaceFile(const char16_t* from, const char16_t* to) {
  return MoveFileExW(reinterpret_cast<LPCWSTR>(from), reinterpret_cast<LPCWSTR>(to),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool replaceFileLeavingOld(const char16_t* from, const char16_t* to, bool* replacedLeft) {
  *replacedLeft = false;
  return replaceFile(from, to);
}

std::size_t linkTarget(const char16_t* name, char16_t* out, std::size_t size) {
  std::size_t length = 0;
  while (name[length] != 0) ++length;
  // The terminator needs room too: a name of two characters takes a size of 3. The name itself is
  // copied unchanged.
  if (length + 1 > size) return 0;
  for (std::size_t i = 0; i <= length; ++i) out[i] = name[i];
  return length;
}

bool deleteFile(const char16_t* name) { return name != nullptr && DeleteFileW(reinterpret_cast<LPCWSTR>(name)) != 0; }

std::size_t shortPathName(const char16_t* name, char16_t* out, std::size_t size) {
  return GetShortPathNameW(reinterpret_cast<LPCWSTR>(name), reinterpret_cast<LPWSTR>(out), static_cast<DWORD>(size));
}

std::size_t wideToCodePage(const char16_t* text, char* out, std::size_t size) {
  // No best-fit mapping ("\u00e9" must not become "e" and name another
  // file): a character the code page lacks makes the conversion fail.  The
  // UTF-8 code page takes no default character; it refuses lone surrogates.
  const auto* wide = reinterpret_cast<LPCWSTR>(text);
  const int capacity = static_cast<int>(size);
  int n;
  if (GetACP() == CP_UTF8) {
    n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, out, capacity, nullptr, nullptr);
  } else {
    BOOL usedDefault = FALSE;
    n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out, capacity, nullptr, &usedDefault);
    // A replaced character still gives a positive n, so this flag is what turns the loss into a
    // failure.
    if (usedDefault) n = 0;
  }
  if (n <= 0) {
    // A failed conversion may have written part of the text; callers get an empty string instead.
    if (size > 0) out[0] = 0;
    return 0;
  }
  return static_cast<std::size_t>(n - 1);
}

std::size_t codePageToWide(const char* text, char16_t* out, std::size_t size) {
  int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, reinterpret_cast<LPWSTR>(out),
                              static_cast<int>(size));
  return n <= 0 ? 0 : static_cast<std::size_t>(n - 1);
}

// Moveable memory is reached through globalLock, not through the handle itself. It starts zeroed.
GlobalHandle globalAlloc(std::size_t size) { return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size); }
void* globalLock(GlobalHandle handle) { return GlobalLock(handle); }
void globalUnlock(GlobalHandle handle) { GlobalUnlock(handle); }
void globalFree(GlobalHandle handle) { GlobalFree(handle); }
// The system's GlobalHandle, not this layer's type of the same name.
GlobalHandle globalHandle(const void* locked) { return ::GlobalHandle(locked); }

PaletteHandle createPalette(const std::uint8_t* entries, std::size_t count) {
  if (count == 0 || count > 256) return nullptr;
  // Laid out like LOGPALETTE, which declares just one entry, with room for the full 256; the cast
  // below relies on that match.
  struct {
    WORD version;
    WORD count;
    PALETTEENTRY entries[256];
  } logical{};
  logical.version = 0x300;
  logical.count = static_cast<WORD>(count);
  for (std::size_t i = 0; i < count; ++i) {
    logical.entries[i].peRed = entries[4 * i];
    logical.entries[i].peGreen = entries[4 * i + 1];
    logical.entries[i].peBlue = entries[4 * i + 2];
    logical.entries[i].peFlags = entries[4 * i + 3];
  }
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&logical));
}

void deletePalette(PaletteHandle palette) {
  if (palette != nullptr) DeleteObject(static_cast<HGDIOBJ>(palette));
}

std::size_t paletteEntries(PaletteHandle palette, std::uint8_t* out, std::size_t maxCount) {
  PALETTEENTRY entries[256];
  // At most 256 entries are fetched, whatever maxCount says, and out needs four bytes for each one
  // returned.
  UINT n =
      GetPaletteEntries(static_cast<HPALETTE>(palette), 0, maxCount > 256 ? 256 : static_cast<UINT>(maxCount), entries);
  for (UINT i = 0; i < n; ++i) {
    out[4 * i] = entries[i].peRed;
    out[4 * i + 1] = entries[i].peGreen;
    out[4 * i + 2] = entries[i].peBlue;
    out[4 * i + 3] = entries[i].peFlags;
  }
  return n;
}

std::size_t fontsFolder(char* out, std::size_t size) {
  // SHGetFolderPathA expects a MAX_PATH buffer and is not told its size, so the path goes through
  // a local one before the caller's size is checked.
  char path[MAX_PATH];
  if (SHGetFolderPathA(nullptr, CSIDL_FONTS, nullptr, 0, path) != S_OK) return 0;
  std::size_t n = std::strlen(path);
  if (n + 1 > size) return 0;
  std::memcpy(out, path, n + 1);
  return n;
}

std::size_t windowsDirectory(char* out, std::size_t size) {
  UINT n = GetWindowsDirectoryA(out, static_cast<UINT>(size));
  return n == 0 || n >= size ? 0 : n;
}

bool callGuarded(void (*fn)(void*), void* context) {
  const DWORD slot = guardSlotIndex();
  if (slot == TLS_OUT_OF_INDEXES || !addFaultFilter()) {
    fn(context);  // no slot or no handler for the guard: the call runs unguarded
    return true;
  }
  std::jmp_buf jump;
  void* outer = TlsGetValue(slot);
  bool normal = true;
  if (setjmp(jump) == 0) {
    TlsSetValue(slot, &jump);
    fn(context);
  } else {
    normal = false;
  }
  TlsSetValue(slot, outer);
  return normal;
}

void releaseModuleResources() {
  {
    ShortLockHold hold(faultFilterLock);
    if (PVOID handler = InterlockedExchangePointer(&faultFilterHandle, nullptr)) {
      RemoveVectoredExceptionHandler(handler);
    }
  }
  auto slot = static_cast<DWORD>(InterlockedExchange(&guardSlot, static_cast<LONG>(TLS_OUT_OF_INDEXES)));
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
}

#if defined(__i386__)
std::int32_t callKeepingStack(const void* fn, const std::uintptr_t* args, std::size_t count, std::int32_t* popped) {
  return pfCallKeepingStack(fn, args, count, popped);
}
#endif

static_assert(sizeof(SRWLOCK) == sizeof(void*));

void ShortLock::lock() { AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&state_)); }

void ShortLock::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&state_)); }

ThreadSlot allocThreadSlot() {
  DWORD slot = TlsAlloc();
  // Failure becomes kNoThreadSlot, which the functions below accept: they then do nothing or yield
  // null.
  return slot == TLS_OUT_OF_INDEXES ? kNoThreadSlot : static_cast<ThreadSlot>(slot);
}

void freeThreadSlot(ThreadSlot slot) {
  if (slot != kNoThreadSlot) TlsFree(static_cast<DWORD>(slot));
}

void setThreadSlotValue(ThreadSlot slot, void* value) {
  if (slot != kNoThreadSlot) TlsSetValue(static_cast<DWORD>(slot), value);
}

void* threadSlotValue(ThreadSlot slot) {
  return slot == kNoThreadSlot ? nullptr : TlsGetValue(static_cast<DWORD>(slot));
}

// The loader reports thread and process ends to DllMain itself.
void setThreadEndHandler(ThreadEndHandler) {}
void noteThreadUse() {}

}  // namespace pdffilter::platform
