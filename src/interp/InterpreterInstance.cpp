#include "interp/InterpreterInstance.h"

#include <string_view>

#include "interp/DisplayDevice.h"
#include "interp/ThreadState.h"

namespace pdffilter {

namespace {

// A module inside a host process neither prints nor reads the console: the
// interpreter's input is at its end and its output goes nowhere.
int PF_GSAPI noInput(void*, char*, int) { return 0; }
int PF_GSAPI dropOutput(void*, const char*, int length) { return length; }
int PF_GSAPI watchOutput(void*, const char* text, int length) {
  if (text != nullptr && length > 0 &&
      std::string_view(text, static_cast<std::size_t>(length)).find(kRunEndedMark) != std::string_view::npos) {
    if (InterpreterApi* api = getThreadState()->interpreter) api->endedAfterPage = 1;
  }
  return length;
}

constexpr int kPermitFileReading = 0;
constexpr char kDisplayDevice[] = "display";

struct RunCall {
  InterpreterApi* api;
  const char* text;
  std::int32_t result;
};

void runCall(void* context) {
  auto* call = static_cast<RunCall*>(context);
  int exitCode = 0;
  call->result = call->api->gsapi_run_string(call->api->instance, call->text, 0, &exitCode);
}

void stopCall(void* context) { stopInterpreter(static_cast<InterpreterApi*>(context)); }

}  // namespace

std::int32_t startInterpreter(InterpreterApi* api, int argc, char** argv, const char* permittedFile) {
  if (api->library == nullptr || api->instanceActive != 0 || api->gsapi_new_instance == nullptr ||
      api->gsapi_set_display_callback == nullptr || api->gsapi_init_with_args == nullptr) {
    return -1;
  }
  api->instance = nullptr;
  std::int32_t created = api->gsapi_new_instance(&api->instance, displayCallerHandle());
  if (created != 0) return created;
  api->gsapi_set_display_callback(api->instance, displayCallbacks());
  if (api->gsapi_set_stdio != nullptr) api->gsapi_set_stdio(api->instance, noInput, watchOutput, dropOutput);
  // Newer libraries default to a window-system device; older ones have no
  // such entry and the display device is already their default.
  if (api->gsapi_set_default_device_list != nullptr) {
    api->gsapi_set_default_device_list(api->instance, kDisplayDevice, sizeof kDisplayDevice - 1);
  }
  if (permittedFile != nullptr && api->gsapi_add_control_path != nullptr) {
    api->gsapi_add_control_path(api->instance, kPermitFileReading, permittedFile);
  }
  api->instanceActive = 1;
  return api->gsapi_init_with_args(api->instance, argc, argv);
}

std::int32_t stopInterpreter(InterpreterApi* api) {
  if (api->library == nullptr || api->instanceActive == 0) return -1;
  if (api->gsapi_exit != nullptr && api->gsapi_delete_instance != nullptr) {
    api->gsapi_exit(api->instance);
    api->gsapi_delete_instance(api->instance);
    api->instanceActive = 0;
    api->instance = nullptr;
  }
  releaseSpareImage(api);
  return 0;
}

bool runStringGuarded(InterpreterApi* api, const char* text, std::int32_t* result) {
  RunCall call{api, text, 0};
  if (!platform::callGuarded(runCall, &call)) return false;
  *result = call.result;
  return true;
}

void stopAfterFault(InterpreterApi* api) {
  platform::callGuarded(stopCall, api);
  api->instanceActive = 0;
  api->instance = nullptr;
  releaseSpareImage(api);
}

}  // namespace pdffilter
