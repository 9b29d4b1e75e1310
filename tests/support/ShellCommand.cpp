#include "support/ShellCommand.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace pdffilter::test {

CommandOutput runShell(const std::string& command) {
  CommandOutput out;
  std::FILE* pipe = popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.text.append(buffer.data(), n);
  int status = pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

}  // namespace pdffilter::test
