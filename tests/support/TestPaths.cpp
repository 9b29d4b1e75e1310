#include "support/TestPaths.h"

#include <cstdlib>
#include <stdexcept>

namespace pdffilter::test {

std::string fixturePath(const std::string& name) { return std::string(PDFFILTER_FIXTURES) + "/" + name; }

std::string binPath(const std::string& name) { return std::string(PDFFILTER_BIN) + "/" + name; }

std::string makeScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/pdffilter-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  return pattern;
}

}  // namespace pdffilter::test
