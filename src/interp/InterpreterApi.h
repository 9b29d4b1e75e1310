#pragma once

// The interpreter record of a thread: the entry points of the interpreter
// library bound at run time, the instance of the run in progress and the
// state of the display delivery (its sink fields).
#include <cstdint>
#include <type_traits>

#include "platform/Platform.h"

// The interpreter's entries use the Windows API convention in the published
// Windows builds and the C convention elsewhere; its stdio callbacks
// likewise.  A Windows library built with another compiler may use the C
// convention: callEntry makes every call right for both.
#if defined(_WIN32)
#define PF_GSAPI __stdcall
#else
#define PF_GSAPI
#endif

namespace pdffilter {

namespace gsapi {
using StdinFn = int(PF_GSAPI*)(void* handle, char* buffer, int length);
using StdoutFn = int(PF_GSAPI*)(void* handle, const char* text, int length);
using PollFn = int(PF_GSAPI*)(void* handle);

using Revision = int(PF_GSAPI*)(void* revision, int length);
using NewInstance = int(PF_GSAPI*)(void** instance, void* callerHandle);
using DeleteInstance = void(PF_GSAPI*)(void* instance);
using SetStdio = int(PF_GSAPI*)(void* instance, StdinFn in, StdoutFn out, StdoutFn err);
using SetPoll = int(PF_GSAPI*)(void* instance, PollFn poll);
using SetDisplayCallback = int(PF_GSAPI*)(void* instance, void* callbacks);
using InitWithArgs = int(PF_GSAPI*)(void* instance, int argc, char** argv);
using RunString = int(PF_GSAPI*)(void* instance, const char* text, int userErrors, int* exitCode);
using RunFile = int(PF_GSAPI*)(void* instance, const char* fileName, int userErrors, int* exitCode);
using RunStringBegin = int(PF_GSAPI*)(void* instance, int userErrors, int* exitCode);
using RunStringContinue = int(PF_GSAPI*)(void* instance, const char* text, unsigned length, int userErrors,
                                         int* exitCode);
using RunStringEnd = int(PF_GSAPI*)(void* instance, int userErrors, int* exitCode);
using Exit = int(PF_GSAPI*)(void* instance);
// Present in newer libraries only; looked up beside the required names.
using SetDefaultDeviceList = int(PF_GSAPI*)(void* instance, const char* list, int length);
using AddControlPath = int(PF_GSAPI*)(void* instance, int type, const char* path);
using IsPathControlActive = int(PF_GSAPI*)(void* instance);
}  // namespace gsapi

// Interpreter error codes the runs tell apart.
namespace gserror {
constexpr int kSyntaxError = -18;
constexpr int kTypeCheck = -20;
constexpr int kUndefined = -21;
constexpr int kIoError = -12;
constexpr int kInvalidExit = -8;
constexpr int kVmError = -25;
constexpr int kQuit = -101;
}  // namespace gserror

struct PageDelivery;
struct KeptDocument;

struct InterpreterApi {
  // The thirteen required entries, in the order they are looked up.
  gsapi::Revision gsapi_revision;
  gsapi::NewInstance gsapi_new_instance;
  gsapi::DeleteInstance gsapi_delete_instance;
  gsapi::SetStdio gsapi_set_stdio;
  gsapi::SetPoll gsapi_set_poll;
  gsapi::SetDisplayCallback gsapi_set_display_callback;
  gsapi::InitWithArgs gsapi_init_with_args;
  gsapi::RunString gsapi_run_string;
  gsapi::RunFile gsapi_run_file;
  gsapi::RunStringBegin gsapi_run_string_begin;
  gsapi::RunStringContinue gsapi_run_string_continue;
  gsapi::RunStringEnd gsapi_run_string_end;
  gsapi::Exit gsapi_exit;

  // Where the run in progress delivers its page (the load request's
  // bitmap), or none between runs.
  const PageDelivery* delivery;
  std::int32_t sinkWidth;
  std::int32_t sinkHeight;
  std::int32_t sinkBits;
  std::int32_t sinkResult;
  platform::LibraryHandle library;
  std::int32_t instanceActive;
  std::int32_t pageDelivered;
  void* instance;

  // Optional entries of newer libraries.
  gsapi::SetDefaultDeviceList gsapi_set_default_device_list;
  gsapi::AddControlPath gsapi_add_control_path;
  gsapi::IsPathControlActive gsapi_is_path_control_active;

  // Set when the interpreter emitted a page in this run (the delivery at
  // close does not count).
  std::int32_t pageEmitted;
  // Set while the instance of a PostScript run that ended well is stopped:
  // a page never emitted (an EPS file without showpage) is delivered then.
  std::int32_t deliverAtClose;
  // Set when the run text ended the run itself after the wanted page was
  // out (kRunEndedMark).
  std::int32_t endedAfterPage;
  // The display image memory last freed in this run, kept for the next
  // image (DisplayDevice), or none.
  void* spareImage;
  // Set when the library's entries remove their own arguments (the Windows
  // API convention), as the latest call showed; its stdio callbacks are
  // expected to do the same.
  std::int32_t entriesPopArguments;
  // The document the instance holds open beyond the run (KeptDocument.h),
  // or none; the next record that keeps one.
  KeptDocument* kept;
  InterpreterApi* nextKeeper;
  // Set for the runs whose large pages are rendered in bands (DisplayDevice).
  std::int32_t bandedRun;
  // The next record put aside at its thread's end with an instance to stop
  // (ThreadState).
  InterpreterApi* nextEnded;
};

// Calls one of the library's entries with its arguments.
template <typename Fn, typename... Args>
std::int32_t callEntry(InterpreterApi* api, Fn fn, Args... args) {
#if defined(_WIN32) && defined(__i386__)
  auto word = [](auto value) {
    if constexpr (std::is_pointer_v<decltype(value)>) {
      return reinterpret_cast<std::uintptr_t>(value);
    } else {
      return static_cast<std::uintptr_t>(value);
    }
  };
  const std::uintptr_t words[sizeof...(Args) + 1] = {word(args)..., 0};
  std::int32_t popped = 0;
  std::int32_t result = platform::callKeepingStack(reinterpret_cast<const void*>(fn), words, sizeof...(Args), &popped);
  api->entriesPopArguments = popped != 0 ? 1 : 0;
  return result;
#else
  (void)api;
  if constexpr (std::is_void_v<std::invoke_result_t<Fn, Args...> >) {
    fn(args...);
    return 0;
  } else {
    return fn(args...);
  }
#endif
}

// The record's initial values.
void initInterpreterApi(InterpreterApi* api);

// 0 when the library is bound (now or by an earlier run on this thread),
// -1 when it or one of the required names is missing; then nothing stays
// bound.
std::int32_t bindInterpreter(InterpreterApi* api);

// Forgets every entry point and frees the library.
void unbindInterpreter(InterpreterApi* api);
// The same where no library may be freed (DllMain): the library is freed
// by a later entry of the module.
void unbindInterpreterLater(InterpreterApi* api);

// The library name the binding loads; tests may name another library.
const char* interpreterLibraryName();
void setInterpreterLibraryName(const char* name);

}  // namespace pdffilter
