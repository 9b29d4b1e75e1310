// The Windows implementation of the platform layer: thin wrappers over the
// system calls the module is specified against.
#include "platform/Platform.h"

// windows.h must precede the other system headers.
#include <windows.h>

#include <shlobj.h>

#include <csetjmp>
#include <cstring>

namespace pdffilter::platform {

namespace {

thread_local std::jmp_buf* guardJump = nullptr;

LONG CALLBACK faultFilter(EXCEPTION_POINTERS* info) {
  DWORD code = info->ExceptionRecord->ExceptionCode;
  bool fault = code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_ILLEGAL_INSTRUCTION ||
               code == EXCEPTION_INT_DIVIDE_BY_ZERO || code == EXCEPTION_STACK_OVERFLOW ||
               code == EXCEPTION_PRIV_INSTRUCTION || code == EXCEPTION_IN_PAGE_ERROR;
  if (fault && guardJump != nullptr) std::longjmp(*guardJump, 1);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

LibraryHandle loadLibrary(const char* name) { return reinterpret_cast<LibraryHandle>(LoadLibraryA(name)); }

void* findSymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void freeLibrary(LibraryHandle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

std::size_t tempFolder(char* out, std::size_t size) {
  DWORD n = GetTempPathA(static_cast<DWORD>(size), out);
  return n == 0 || n >= size ? 0 : n;
}

bool createTempFile(const char* folder, const char* prefix, char* out, std::size_t size) {
  if (size < MAX_PATH) return false;
  return GetTempFileNameA(folder, prefix, 0, out) != 0;
}

bool deleteFile(const char* bytePath) { return bytePath != nullptr && DeleteFileA(bytePath) != 0; }

bool truncateFile(const char16_t* name, std::uint32_t length) {
  HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(name), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LONG high = 0;
  bool done = SetFilePointer(file, static_cast<LONG>(length), &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
              SetEndOfFile(file) != 0;
  CloseHandle(file);
  return done;
}

bool replaceFile(const char16_t* from, const char16_t* to) {
  return MoveFileExW(reinterpret_cast<LPCWSTR>(from), reinterpret_cast<LPCWSTR>(to), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::size_t linkTarget(const char16_t* name, char16_t* out, std::size_t size) {
  std::size_t length = 0;
  while (name[length] != 0) ++length;
  if (length + 1 > size) return 0;
  for (std::size_t i = 0; i <= length; ++i) out[i] = name[i];
  return length;
}

bool deleteFile(const char16_t* name) { return name != nullptr && DeleteFileW(reinterpret_cast<LPCWSTR>(name)) != 0; }

std::size_t shortPathName(const char16_t* name, char16_t* out, std::size_t size) {
  return GetShortPathNameW(reinterpret_cast<LPCWSTR>(name), reinterpret_cast<LPWSTR>(out), static_cast<DWORD>(size));
}

std::size_t wideToCodePage(const char16_t* text, char* out, std::size_t size) {
  int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text), -1, out, static_cast<int>(size), nullptr,
                              nullptr);
  return n <= 0 ? 0 : static_cast<std::size_t>(n - 1);
}

std::size_t codePageToWide(const char* text, char16_t* out, std::size_t size) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<LPWSTR>(out), static_cast<int>(size));
  return n <= 0 ? 0 : static_cast<std::size_t>(n - 1);
}

GlobalHandle globalAlloc(std::size_t size) { return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size); }
void* globalLock(GlobalHandle handle) { return GlobalLock(handle); }
void globalUnlock(GlobalHandle handle) { GlobalUnlock(handle); }
void globalFree(GlobalHandle handle) { GlobalFree(handle); }
GlobalHandle globalHandle(const void* locked) { return GlobalHandle(locked); }

PaletteHandle createPalette(const std::uint8_t* entries, std::size_t count) {
  if (count == 0 || count > 256) return nullptr;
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
  PVOID handler = AddVectoredExceptionHandler(1, faultFilter);
  std::jmp_buf jump;
  std::jmp_buf* outer = guardJump;
  bool normal = true;
  if (setjmp(jump) == 0) {
    guardJump = &jump;
    fn(context);
  } else {
    normal = false;
  }
  guardJump = outer;
  if (handler != nullptr) RemoveVectoredExceptionHandler(handler);
  return normal;
}

// The loader reports thread and process ends to DllMain itself.
void setThreadEndHandler(ThreadEndHandler) {}
void noteThreadUse() {}

}  // namespace pdffilter::platform
