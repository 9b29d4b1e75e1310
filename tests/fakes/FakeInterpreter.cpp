// A stand-in for the interpreter library: the entries the module binds,
// recording the arguments and run texts, and driving the display callbacks
// with a synthetic image.
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#if !defined(_WIN32)
#include <chrono>
#include <thread>
#endif

#include "fakes/FakeInterpreterState.h"
#include "gdevdsp.h"

using pdffilter::fake::fakeState;

namespace {

// The caller's own table, kept by pointer and not copied, so it has to stay valid until gsapi_exit
// has closed the device.
display_callback_v1_s* callbacks = nullptr;
void* callerHandle = nullptr;
int deviceTag = 0;
bool deviceOpen = false;
int (*stdoutFn)(void*, const char*, int) = nullptr;
// The PDF document the instance holds open, as the interpreter does, with
// the C library's sharing (on Windows: none for deletion).
FILE* document = nullptr;
// Bytes per row of the image, never below 1 because gsapi_run_string divides by it.
int imageRaster = 1;

// Runs each time the loader brings the library in; the count is kept in the separate state library
// and so survives an unload.
__attribute__((constructor)) void libraryLoaded() { ++fakeState().loads; }

// Takes the first -dDisplayFormat= argument, cuts off those 16 characters and reads the rest as a
// decimal number; 0 when there is none.
unsigned argumentFormat() {
  for (const auto& argument : fakeState().arguments) {
    if (argument.rfind("-dDisplayFormat=", 0) == 0) return static_cast<unsigned>(std::stoul(argument.substr(16)));
  }
  return 0;
}

// Bits per pixel of a display format. The 0xFF00 bits give the depth of one component; with the
// RGB bit 0x4 set a pixel has three of them, or 32 bits in all if any of the 0xF0 bits is set. So
// 0x804 gives 24, 0x884 gives 32 and 0x802 gives 8.
int depthOf(unsigned format) {
  unsigned depth = format & 0xFF00;
  int perComponent = depth == 0x100 ? 1 : depth == 0x400 ? 4 : depth == 0x800 ? 8 : depth == 0x2000 ? 16 : 0;
  if ((format & 0x4) != 0) return (format & 0xF0) != 0 ? 32 : 3 * perComponent;
  return perComponent;
}

// As the display device opens: open, presize, size with the image, sync.
void openDevice() {
  auto& state = fakeState();
  unsigned format = state.format != 0 ? state.format : argumentFormat();
  int bits = depthOf(format);
  // Rows are padded to 4 bytes: 16 pixels of 24 bits make 384 bits, or 48 bytes, while 16 pixels
  // of 1 bit still take 4 bytes.
  int raster = state.raster != 0 ? state.raster : ((bits * state.width + 31) / 32) * 4;
  state.image.resize(static_cast<std::size_t>(raster) * static_cast<std::size_t>(state.height));
  imageRaster = raster > 0 ? raster : 1;
  for (int r = 0; r < state.height; ++r) {
    for (int i = 0; i < raster; ++i) {
      state.image[static_cast<std::size_t>(r) * static_cast<std::size_t>(raster) + static_cast<std::size_t>(i)] =
          pdffilter::fake::fakeImageByte(r, i);
    }
  }
  callbacks->display_open(callerHandle, &deviceTag);
  callbacks->display_presize(callerHandle, &deviceTag, state.width, state.height, raster, format);
  callbacks->display_size(callerHandle, &deviceTag, state.width, state.height, raster, format, state.image.data());
  callbacks->display_sync(callerHandle, &deviceTag);
  deviceOpen = true;
}

// Does nothing without an open device, so gsapi_exit can call it whatever the initialisation did.
// The image stays in the state for a test to inspect.
void closeDevice() {
  if (!deviceOpen) return;
  callbacks->display_preclose(callerHandle, &deviceTag);
  callbacks->display_close(callerHandle, &deviceTag);
  deviceOpen = false;
}

// A real processor fault: a store into a page that allows no access.
void processorFault() {
#if defined(_WIN32)
  void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
  *static_cast<volatile int*>(page) = 1;
#else
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
#endif
}

}  // namespace

extern "C" {

FAKE_EXPORT int gsapi_revision(void*, int) { return 0; }

FAKE_EXPORT int gsapi_new_instance(void** instance, void* handle) {
  auto& state = fakeState();
  ++state.newInstances;
  if (state.newInstanceResult != 0) return state.newInstanceResult;
  callerHandle = handle;
  *instance = &deviceTag;
  return 0;
}

FAKE_EXPORT void gsapi_delete_instance(void*) { ++fakeState().deletes; }

FAKE_EXPORT int gsapi_set_stdio(void*, int (*)(void*, char*, int), int (*out)(void*, const char*, int),
                                int (*)(void*, const char*, int)) {
  fakeState().stdioInstalled = true;
  stdoutFn = out;
  return 0;
}

FAKE_EXPORT int gsapi_set_poll(void*, int (*)(void*)) { return 0; }

FAKE_EXPORT int gsapi_set_display_callback(void*, display_callback* table) {
  callbacks = reinterpret_cast<display_callback_v1_s*>(table);
  return 0;
}

FAKE_EXPORT int gsapi_set_default_device_list(void*, const char* list, int length) {
  fakeState().defaultDevices.assign(list, static_cast<std::size_t>(length));
  return 0;
}

FAKE_EXPORT int gsapi_add_control_path(void*, int type, const char* path) {
  fakeState().controlPaths.push_back(std::to_string(type) + ":" + path);
  return 0;
}

FAKE_EXPORT int gsapi_is_path_control_active(void*) { return 1; }

// The arguments are stored first because openDevice looks up the display format in them. The
// device opens even when initResult is an error, which leaves it for gsapi_exit to close.
FAKE_EXPORT int gsapi_init_with_args(void*, int argc, char** argv) {
  auto& state = fakeState();
  state.arguments.assign(argv, argv + argc);
  if (state.writeToStdout && stdoutFn != nullptr) stdoutFn(callerHandle, "banner\n", 7);
  if (callbacks == nullptr) return -100;
  state.callbackSize = callbacks->size;
  state.callbackMajor = callbacks->version_major;
  state.callbackMinor = callbacks->version_minor;
  state.callbacksComplete = callbacks->display_open && callbacks->display_preclose && callbacks->display_close &&
                            callbacks->display_presize && callbacks->display_size && callbacks->display_sync &&
                            callbacks->display_page && callbacks->display_update;
  // openDevice calls through these pointers unchecked, so a table with a gap is refused here with
  // -100, the interpreter's fatal error.
  if (!state.callbacksComplete) return -100;
  if (state.openDevice) openDevice();
  return state.initResult;
}

// Records the text, then tells three kinds apart: one starting with << is accepted without effect,
// one with runpdfbegin opens a document, and any other counts as a rendering that shows pages and
// answers runResult.
FAKE_EXPORT int gsapi_run_string(void*, const char* text, int, int* exitCode) {
  auto& state = fakeState();
  state.runTexts.push_back(text);
  *exitCode = 0;
  if (std::strncmp(text, "<<", 2) == 0) return 0;
  // Opening a PDF document shows nothing; its pages carry its size in
  // every byte, so that a page of another file tells itself apart.
  if (std::strstr(text, "runpdfbegin") != nullptr) {
    // The name stands between the first parenthesis and the one that closes before (r) file, so
    // "(a.pdf) (r) file runpdfbegin" opens a.pdf.
    const char* open = std::strchr(text, '(');
    const char* close = std::strstr(text, ") (r) file");
    if (open == nullptr || close == nullptr || document != nullptr) return -12;
    document = std::fopen(std::string(open + 1, close).c_str(), "rb");
    return document != nullptr ? state.openResult : -12;
  }
  if (document != nullptr && std::fseek(document, 0, SEEK_END) == 0) {
    const long size = std::ftell(document);
    for (std::size_t k = 0; k < state.image.size(); ++k) {
      const int row = static_cast<int>(k / static_cast<std::size_t>(imageRaster));
      const int offset = static_cast<int>(k % static_cast<std::size_t>(imageRaster));
      // Only the low byte of the size survives the cast: a file of 300 bytes changes each byte by
      // XOR with 44. Starting from the pattern, not from the present byte, keeps a second page
      // from undoing the first.
      state.image[k] = static_cast<std::uint8_t>(pdffilter::fake::fakeImageByte(row, offset) ^ size);
    }
  }
  // A host that cannot reach the state asks for the fault by FAKEGS_FAULT,
  // and for a rendering that takes seconds by FAKEGS_SECONDS.
  if (const char* seconds = std::getenv("FAKEGS_SECONDS"); seconds != nullptr && seconds[0] != 0) {
#if defined(_WIN32)
    Sleep(static_cast<DWORD>(std::atoi(seconds)) * 1000);
#else
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(seconds)));
#endif
  }
  const char* faultAsked = std::getenv("FAKEGS_FAULT");
  if (state.faultInRun || (faultAsked != nullptr && faultAsked[0] != 0)) processorFault();
  if (state.reopenInRun && deviceOpen) {
    closeDevice();
    openDevice();
  }
  for (int i = 0; i < state.pagesEmitted && deviceOpen; ++i) callbacks->display_page(callerHandle, &deviceTag, 1, 0);
  return state.runResult;
}

// This entry and the next two are there to be bound by name; they report success and record
// nothing.
FAKE_EXPORT int gsapi_run_file(void*, const char*, int, int*) { return 0; }
FAKE_EXPORT int gsapi_run_string_begin(void*, int, int*) { return 0; }
FAKE_EXPORT int gsapi_run_string_continue(void*, const char*, unsigned, int, int*) { return 0; }
#if !defined(FAKE_WITHOUT_RUN_STRING_END)
FAKE_EXPORT int gsapi_run_string_end(void*, int, int*) { return 0; }
#endif

#if defined(_WIN32)
static DWORD WINAPI exitHelper(void*) { return 0; }
#endif

// The thread ends at once, so this returns quickly unless the caller holds the loader's lock; then
// the wait hangs.
static void waitForThreadOfItsOwn() {
#if defined(_WIN32)
  HANDLE helper = CreateThread(nullptr, 0, exitHelper, nullptr, 0, nullptr);
  if (helper != nullptr) {
    WaitForSingleObject(helper, INFINITE);
    CloseHandle(helper);
  }
#else
  std::thread([] {}).join();
#endif
}

FAKE_EXPORT int gsapi_exit(void*) {
  ++fakeState().exits;
  if (fakeState().exitWaitsForThread) waitForThreadOfItsOwn();
  if (document != nullptr) std::fclose(document);
  // Cleared so that the next instance can open a document and a second exit does not close this
  // one again.
  document = nullptr;
  closeDevice();
  return 0;
}

}  // extern "C"
