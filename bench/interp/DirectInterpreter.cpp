// The floor for a page of a document rendered page after page: a program
// of the benchmark's own that drives the interpreter library directly, with
// the module's arguments and a display device of its own that copies each
// finished page into a new bitmap (as a host allocates one for every
// page), one instance kept and the document opened once.  Nothing of the module takes part.
#include "DirectInterpreter.h"

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gdevdsp.h"

namespace pdffilter::bench {

namespace {

using NewInstance = int (*)(void**, void*);
using DeleteInstance = void (*)(void*);
using SetDisplay = int (*)(void*, void*);
using SetDevices = int (*)(void*, const char*, int);
using SetStdio = int (*)(void*, int (*)(void*, char*, int), int (*)(void*, const char*, int),
                         int (*)(void*, const char*, int));
using InitWithArgs = int (*)(void*, int, char**);
using RunString = int (*)(void*, const char*, int, int*);
using Exit = int (*)(void*);

// State shared by the callbacks and showPage. The callbacks ignore their handle arguments, so two
// live interpreters would overwrite each other's entries here. The image pointer is borrowed from
// the display device, while bitmap is owned.
struct Page {
  unsigned char* image = nullptr;
  int height = 0;
  int raster = 0;
  int shown = 0;
  std::unique_ptr<unsigned char[]> bitmap;
};
Page page;

int opened(void*, void*) { return 0; }
int presize(void*, void*, int, int, int, unsigned) { return 0; }
// Keeps the pointer without copying, since the pixels are drawn later; shown reads them once the
// page is finished. The raster is the byte length of a row, padding included.
int sized(void*, void*, int, int height, int raster, unsigned, unsigned char* image) {
  page.image = image;
  page.height = height;
  page.raster = raster;
  return 0;
}
int synced(void*, void*) { return 0; }
int shown(void*, void*, int, int) {
  // As a host's bitmap receives the page: a new bitmap for every page.
  const std::size_t bytes = static_cast<std::size_t>(page.raster) * static_cast<std::size_t>(page.height);
  // The new block is allocated before reset frees the old one, so two bitmaps exist for a moment.
  // It is left uninitialised because the copy fills all of it: a raster of 3828 and a height of
  // 1650 make 6,316,200 bytes.
  page.bitmap.reset(new unsigned char[bytes]);
  std::memcpy(page.bitmap.get(), page.image, bytes);
  // This count is how showPage learns that a page really arrived.
  ++page.shown;
  return 0;
}
int updated(void*, void*, int, int, int, int) { return 0; }
// The entries are matched by position, so their order must follow the struct. One function serves
// open, preclose and close, which need no work here. The two nulls at the end leave allocation of
// the image to the library.
display_callback_v1_s callbacks = {sizeof(display_callback_v1_s),
                                   DISPLAY_VERSION_MAJOR_V1,
                                   DISPLAY_VERSION_MINOR_V1,
                                   opened,
                                   opened,
                                   opened,
                                   presize,
                                   sized,
                                   synced,
                                   shown,
                                   updated,
                                   nullptr,
                                   nullptr};
// Zero bytes read means end of input, so the interpreter cannot wait on the terminal.
int noInput(void*, char*, int) { return 0; }
// Reports the whole length as written, so discarded output is not taken for a failed write.
int noOutput(void*, const char*, int length) { return length; }
// Its address alone is used, as a non-null caller handle.
char callerHandle;

}  // namespace

// A missing library or symbol leaves instance_ null, which open reports as failure. The instance
// is created last in the condition, so a non-null instance_ implies that run_ and init_ are set.
DirectInterpreter::DirectInterpreter() {
  // RTLD_NOW resolves the symbols here rather than during a timed page.
  library_ = dlopen("libgs.so.10", RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) return;
  auto newInstance = reinterpret_cast<NewInstance>(dlsym(library_, "gsapi_new_instance"));
  auto setDisplay = reinterpret_cast<SetDisplay>(dlsym(library_, "gsapi_set_display_callback"));
  auto setDevices = reinterpret_cast<SetDevices>(dlsym(library_, "gsapi_set_default_device_list"));
  auto setStdio = reinterpret_cast<SetStdio>(dlsym(library_, "gsapi_set_stdio"));
  run_ = dlsym(library_, "gsapi_run_string");
  init_ = dlsym(library_, "gsapi_init_with_args");
  if (newInstance == nullptr || setDisplay == nullptr || setDevices == nullptr || setStdio == nullptr ||
      run_ == nullptr || init_ == nullptr || newInstance(&instance_, &callerHandle) != 0) {
    return;
  }
  // The callbacks and the device list must be in place before open initialises the instance.
  setDisplay(instance_, &callbacks);
  setStdio(instance_, noInput, noOutput, noOutput);
  setDevices(instance_, "display", 7);
}

// The order matters: exit comes before deletion, and the library is unloaded last because both
// functions live in it.
DirectInterpreter::~DirectInterpreter() {
  if (instance_ != nullptr) {
    if (started_) reinterpret_cast<Exit>(dlsym(library_, "gsapi_exit"))(instance_);
    reinterpret_cast<DeleteInstance>(dlsym(library_, "gsapi_delete_instance"))(instance_);
  }
  if (library_ != nullptr) dlclose(library_);
}

bool DirectInterpreter::open(const std::string& path, int dpi, const std::string& fontsFolder) {
  if (instance_ == nullptr) return false;
  // The module's arguments for a 24-bit PDF page, text and graphics alpha
  // bits 1, no resource folder.
  std::vector<std::string> args = {"direct",
                                   "-dNOPAUSE",
                                   "-dDisplayFormat=198660",
                                   "-dBitsPerPixel=24",
                                   "-dTextAlphaBits=1",
                                   "-dGraphicsAlphaBits=1",
                                   "-dDEVICEXRESOLUTION=" + std::to_string(dpi),
                                   "-dDEVICEYRESOLUTION=" + std::to_string(dpi),
                                   "-dUseCropBox",
                                   "-dDEVICEWIDTHPOINTS=612",
                                   "-dDEVICEHEIGHTPOINTS=792",
                                   "-sPDFPassword=",
                                   "-dUseCIEColor",
                                   "-dNOPAUSE",
                                   "-dQUIET",
                                   "-sFONTPATH=" + fontsFolder};
  // These pointers refer into args, which must stay alive and unchanged through the call.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // Set before the call so that the destructor also runs gsapi_exit after a failed initialisation.
  started_ = true;
  if (reinterpret_cast<InitWithArgs>(init_)(instance_, static_cast<int>(argv.size()), argv.data()) != 0) {
    return false;
  }
  // Leaves the document open in the instance, so showPage can fetch pages without opening it
  // again.
  return run("(" + path + ") (r) file runpdfbegin process_trailer_attrs\n");
}

// Needs a successful open first. A run without error is not enough: with 4 pages shown before, the
// count must be exactly 5 afterwards.
bool DirectInterpreter::showPage(int number) {
  const int before = page.shown;
  return run(std::to_string(number) + " pdfgetpage pdfshowpage\n") && page.shown == before + 1;
}

bool DirectInterpreter::run(const std::string& text) {
  int exitCode = 0;
  return reinterpret_cast<RunString>(run_)(instance_, text.c_str(), 0, &exitCode) == 0;
}

}  // namespace pdffilter::bench
