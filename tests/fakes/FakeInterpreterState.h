#pragma once

// What the stand-in interpreter library does and what it saw.  The state
// lives in a library of its own, so that it outlasts the interpreter
// library being unloaded and loaded again by the module.
#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

namespace pdffilter::fake {

struct FakeInterpreterState {
  // Behaviour.
  int newInstanceResult = 0;
  int initResult = 0;
  int runResult = 0;        // of the run text that runs the file or shows a PDF page
  int openResult = 0;       // of the run text that opens a PDF document
  bool faultInRun = false;  // raise a processor fault inside the run
  int pagesEmitted = 1;     // pages shown during the file run
  bool openDevice = true;   // open the display device at initialisation
  int width = 16;           // the synthetic image
  int height = 4;
  int raster = 0;              // 0: the padded row of the format's depth
  unsigned format = 0;         // 0: the -dDisplayFormat argument
  bool writeToStdout = false;  // say something through the stdio callbacks
  bool reopenInRun = false;    // close and reopen the device before the run
  // Exit waits for a thread it starts, as a library with threads of its own
  // does: a thread cannot start while another holds the loader's lock.
  bool exitWaitsForThread = false;

  // Observations.
  int loads = 0;  // times the library was loaded into the process
  int newInstances = 0;
  int exits = 0;
  int deletes = 0;
  std::vector<std::string> arguments;  // of the latest initialisation
  std::vector<std::string> runTexts;
  std::vector<std::string> controlPaths;
  std::string defaultDevices;
  bool stdioInstalled = false;
  int callbackSize = 0;
  int callbackMajor = 0;
  int callbackMinor = 0;
  bool callbacksComplete = false;  // all eight required callbacks set
  std::vector<std::uint8_t> image;
};

FAKE_EXPORT FakeInterpreterState& fakeState();
FAKE_EXPORT void resetFakeState();

}  // namespace pdffilter::fake

// The state by a plain name, for a host that finds it in the loaded library.
extern "C" FAKE_EXPORT pdffilter::fake::FakeInterpreterState* fakeInterpreterState();

namespace pdffilter::fake {

// The byte the synthetic image holds at a row (device order) and offset.
inline std::uint8_t fakeImageByte(int row, int offset) { return static_cast<std::uint8_t>(row * 31 + offset * 7 + 1); }

}  // namespace pdffilter::fake
