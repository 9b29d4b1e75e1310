// The module loader of the Windows host: the DLL by its path, its entries
// by ordinal, as the host imaging kernel finds them.
#include <windows.h>

#include <cstdlib>

#include "host/kit/ModuleLoader.h"

namespace pdffilter::host {

namespace {

constexpr WORD kInfoOrdinal = 100;
constexpr WORD kLoadOrdinal = 101;
constexpr WORD kSaveOrdinal = 102;
constexpr WORD kDeleteOrdinal = 103;

FilterEntry entry(void* module, WORD ordinal) {
  FARPROC found = GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(ordinal));
  return reinterpret_cast<FilterEntry>(reinterpret_cast<void*>(found));
}

}  // namespace

ModuleLoader::~ModuleLoader() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool ModuleLoader::load(const std::string& path) {
  handle_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (handle_ == nullptr) {
    error_ = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  info_ = entry(handle_, kInfoOrdinal);
  load_ = entry(handle_, kLoadOrdinal);
  save_ = entry(handle_, kSaveOrdinal);
  delete_ = entry(handle_, kDeleteOrdinal);
  if (info_ == nullptr || load_ == nullptr || save_ == nullptr || delete_ == nullptr) {
    error_ = path + " lacks one of the filter entries";
    return false;
  }
  return true;
}

// PDFFILTER_MODULE names the module for the console host, which may live
// elsewhere; else it lies beside the program.
std::string ModuleLoader::defaultPath() {
  if (const char* named = std::getenv("PDFFILTER_MODULE"); named != nullptr && named[0] != 0) return named;
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, n < MAX_PATH ? n : 0);
  std::size_t slash = path.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "pdffilter.dll";
}

}  // namespace pdffilter::host
