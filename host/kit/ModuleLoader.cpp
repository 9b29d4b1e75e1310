/*
 * Opens the shared library, keeps its handle and looks up the four entries by name; a failure
 * leaves its message in error_. The entries point into the library, which the destructor closes,
 * so they must not be called once the loader is gone.
 */
#include "host/kit/ModuleLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace pdffilter::host {

ModuleLoader::~ModuleLoader() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool ModuleLoader::load(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* message = dlerror();
    error_ = message != nullptr ? message : "cannot load " + path;
    return false;
  }
  info_ = reinterpret_cast<FilterEntry>(dlsym(handle_, "fltInfo"));
  load_ = reinterpret_cast<FilterEntry>(dlsym(handle_, "fltLoad"));
  save_ = reinterpret_cast<FilterEntry>(dlsym(handle_, "fltSave"));
  delete_ = reinterpret_cast<FilterEntry>(dlsym(handle_, "fltDeletePage"));
  if (info_ == nullptr || load_ == nullptr || save_ == nullptr || delete_ == nullptr) {
    error_ = path + " lacks one of the filter entries";
    return false;
  }
  return true;
}

std::string ModuleLoader::defaultPath() {
  char self[PATH_MAX];
  // readlink writes no ending zero, so one byte is kept back for it.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libpdffilter.so";
  self[n] = 0;
  std::string path = self;
  std::size_t slash = path.rfind('/');
  // The slash is kept: /opt/a/host gives /opt/a/libpdffilter.so.
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "libpdffilter.so";
}

}  // namespace pdffilter::host
