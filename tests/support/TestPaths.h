#pragma once

#include <string>

namespace pdffilter::test {

// The shared fixtures folder, tests/fixtures.
std::string fixturePath(const std::string& name);
// The build's folder of programs and libraries (module, CLI, kit modules).
std::string binPath(const std::string& name);
// A fresh, empty folder for one test, removed by the caller or left in the
// system's temporary folder.
std::string makeScratchFolder();

}  // namespace pdffilter::test
