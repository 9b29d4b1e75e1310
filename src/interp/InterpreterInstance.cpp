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
// Notes the end mark of a run text in what the interpreter prints.
int watchText(const char* text, int length) {
  if (text != nullptr && length > 0 &&
      std::string_view(text, static_cast<std::size_t>(length)).find(kRunEndedMark) != std::string_view::npos) {
    if (InterpreterApi* api = getThreadState()->interpreter) api->endedAfterPage = 1;
  }
  return length;
}
int PF_GSAPI watchOutput(void*, const char* text, int length) { return watchText(text, length); }
#if defined(_WIN32) && defined(__i386__)
// The same for a library whose entries (and so its callbacks) use the C
// convention.
int __cdecl noInputC(void*, char*, int) { return 0; }
int __cdecl dropOutputC(void*, const char*, int length) { return length; }
int __cdecl watchOutputC(void*, const char* text, int length) { return watchText(text, length); }
#endif

void setStdio(InterpreterApi* api) {
#if defined(_WIN32) && defined(__i386__)
  if (api->entriesPopArguments == 0) {
    callEntry(api, api->gsapi_set_stdio, api->instance, reinterpret_cast<void*>(noInputC),
              reinterpret_cast<void*>(watchOutputC), reinterpret_cast<void*>(dropOutputC));
    return;
  }
#endif
  callEntry(api, api->gsapi_set_stdio, api->instance, noInput, watchOutput, dropOutput);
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
  call->result = callEntry(call->api, call->api->gsapi_run_string, call->api->instance, call->text, 0, &exitCode);
}

void stopCall(void* context) { stopInterpreter(static_cast<InterpreterApi*>(context)); }

}  // namespace

std::int32_t startInterpreter(InterpreterApi* api, int argc, char** argv, const char* permittedFile) {
  if (api->library == nullptr || api->instanceActive != 0 || api->gsapi_new_instance == nullptr ||
      api->gsapi_set_display_callback == nullptr || api->gsapi_init_with_args == nullptr) {
    return -1;
  }
  api->instance = nullptr;
  std::int32_t created = callEntry(api, api->gsapi_new_instance, &api->instance, displayCallerHandle());
  if (created != 0) return created;
  callEntry(api, api->gsapi_set_display_callback, api->instance, displayCallbacks());
  if (api->gsapi_set_stdio != nullptr) setStdio(api);
  // Newer libraries default to a window-system device; older ones have no
  // such entry and the display device is already their default.
  if (api->gsapi_set_default_device_list != nullptr) {
    callEntry(api, api->gsapi_set_default_device_list, api->instance, kDisplayDevice,
              static_cast<int>(sizeof kDisplayDevice - 1));
  }
  if (permittedFile != nullptr && api->gsapi_add_control_path != nullptr) {
    callEntry(api, api->gsapi_add_control_path, api->instance, kPermitFileReading, permittedFile);
  }
  api->instanceActive = 1;
  return callEntry(api, api->gsapi_init_with_args, api->instance, argc, argv);
}

std::int32_t stopInterpreter(InterpreterApi* api) {
  if (api->library == nullptr || api->instanceActive == 0) return -1;
  if (api->gsapi_exit != nullptr && api->gsapi_delete_instance != nullptr) {
    callEntry(api, api->gsapi_exit, api->instance);
    callEntry(api, api->gsapi_delete_instance, api->instance);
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
