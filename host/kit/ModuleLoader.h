#pragma once

// Loads the filter module the way a host does and finds its four entries.
#include <cstdint>
#include <string>

#include "platform/CallingConvention.h"

namespace pdffilter::host {

using FilterEntry = std::int32_t(PF_WINAPI*)(void* request);

class ModuleLoader {
 public:
  ModuleLoader() = default;
  ModuleLoader(const ModuleLoader&) = delete;
  ModuleLoader& operator=(const ModuleLoader&) = delete;
  ~ModuleLoader();

  // Loads the module from path; false with a message in error() otherwise.
  bool load(const std::string& path);
  const std::string& error() const { return error_; }

  FilterEntry info() const { return info_; }
  FilterEntry loadPage() const { return load_; }
  FilterEntry save() const { return save_; }
  FilterEntry deletePage() const { return delete_; }

  // The module next to the running program.
  static std::string defaultPath();

 private:
  void* handle_ = nullptr;
  FilterEntry info_ = nullptr;
  FilterEntry load_ = nullptr;
  FilterEntry save_ = nullptr;
  FilterEntry delete_ = nullptr;
  std::string error_;
};

}  // namespace pdffilter::host
