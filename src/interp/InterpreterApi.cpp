#include "interp/InterpreterApi.h"

#include <atomic>
#include <cstring>

namespace pdffilter {

namespace {

constexpr char kDefaultLibrary[] = "PdfDll32.dll";
// Read by every thread's binding while a test may name another library.
std::atomic<const char*> libraryName{kDefaultLibrary};

// Writes null to the entry when the name is missing, so a failed lookup never leaves an old
// pointer behind.
template <typename Fn>
bool lookUp(platform::LibraryHandle library, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(platform::findSymbol(library, name));
  return *out != nullptr;
}

}  // namespace

// Meant for a record that is not bound: the memset would drop a library handle without freeing it.
void initInterpreterApi(InterpreterApi* api) {
  std::memset(api, 0, sizeof *api);
  api->sinkWidth = 816;
  api->sinkHeight = 1056;
  api->sinkBits = 24;
  api->sinkResult = 1;
}

const char* interpreterLibraryName() { return libraryName; }

// Only the pointer is kept, so the text must outlive its use; null restores the default. A record
// already bound keeps its library until it is unbound.
void setInterpreterLibraryName(const char* name) { libraryName = name != nullptr ? name : kDefaultLibrary; }

std::int32_t bindInterpreter(InterpreterApi* api) {
  if (api->library != nullptr) return 0;
  api->instanceActive = 0;
  api->library = platform::loadLibrary(libraryName.load());
  if (api->library == nullptr) return -1;
  platform::LibraryHandle lib = api->library;
  bool complete =
      lookUp(lib, "gsapi_revision", &api->gsapi_revision) &&
      lookUp(lib, "gsapi_new_instance", &api->gsapi_new_instance) &&
      lookUp(lib, "gsapi_delete_instance", &api->gsapi_delete_instance) &&
      lookUp(lib, "gsapi_set_stdio", &api->gsapi_set_stdio) && lookUp(lib, "gsapi_set_poll", &api->gsapi_set_poll) &&
      lookUp(lib, "gsapi_set_display_callback", &api->gsapi_set_display_callback) &&
      lookUp(lib, "gsapi_init_with_args", &api->gsapi_init_with_args) &&
      lookUp(lib, "gsapi_run_string", &api->gsapi_run_string) && lookUp(lib, "gsapi_run_file", &api->gsapi_run_file) &&
      lookUp(lib, "gsapi_run_string_begin", &api->gsapi_run_string_begin) &&
      lookUp(lib, "gsapi_run_string_continue", &api->gsapi_run_string_continue) &&
      lookUp(lib, "gsapi_run_string_end", &api->gsapi_run_string_end) && lookUp(lib, "gsapi_exit", &api->gsapi_exit);
  if (!complete) {
    unbindInterpreter(api);
    return -1;
  }
  lookUp(lib, "gsapi_set_default_device_list", &api->gsapi_set_default_device_list);
  lookUp(lib, "gsapi_add_control_path", &api->gsapi_add_control_path);
  lookUp(lib, "gsapi_is_path_control_active", &api->gsapi_is_path_control_active);
  return 0;
}

namespace {

// Entries point into the library's code, so none may remain once it can be unloaded.
void forgetEntries(InterpreterApi* api) {
  api->gsapi_revision = nullptr;
  api->gsapi_new_instance = nullptr;
  api->gsapi_delete_instance = nullptr;
  api->gsapi_set_stdio = nullptr;
  api->gsapi_set_poll = nullptr;
  api->gsapi_set_display_callback = nullptr;
  api->gsapi_init_with_args = nullptr;
  api->gsapi_run_string = nullptr;
  api->gsapi_run_file = nullptr;
  api->gsapi_run_string_begin = nullptr;
  api->gsapi_run_string_continue = nullptr;
  api->gsapi_run_string_end = nullptr;
  api->gsapi_exit = nullptr;
  api->gsapi_set_default_device_list = nullptr;
  api->gsapi_add_control_path = nullptr;
  api->gsapi_is_path_control_active = nullptr;
}

}  // namespace

void unbindInterpreter(InterpreterApi* api) {
  forgetEntries(api);
  if (api->library != nullptr) {
    platform::freeLibrary(api->library);
    api->library = nullptr;
  }
}

void unbindInterpreterLater(InterpreterApi* api) {
  forgetEntries(api);
  if (api->library != nullptr) {
    platform::freeLibraryLater(api->library);
    api->library = nullptr;
  }
}

}  // namespace pdffilter
