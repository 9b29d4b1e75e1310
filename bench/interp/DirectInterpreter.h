#pragma once

// One interpreter instance of the library loaded by the benchmark itself,
// holding one PDF document open, which shows its pages one at a time.
#include <string>

namespace pdffilter::bench {

class DirectInterpreter {
 public:
  DirectInterpreter();
  DirectInterpreter(const DirectInterpreter&) = delete;
  DirectInterpreter& operator=(const DirectInterpreter&) = delete;
  ~DirectInterpreter();

  // Starts the instance at dpi and opens the document; false on failure.
  bool open(const std::string& path, int dpi, const std::string& fontsFolder);
  // Renders one page into the program's bitmap; false on failure.
  bool showPage(int number);

 private:
  bool run(const std::string& text);
  void* library_ = nullptr;
  void* instance_ = nullptr;
  void* run_ = nullptr;
  void* init_ = nullptr;
  bool started_ = false;
};

}  // namespace pdffilter::bench
