#include <cstdio>
#include <cstring>

#include "host/cli/Commands.h"

namespace pdffilter::cli {

int runSave(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::puts("usage: pdffilter save ...\n(this command is not built yet)");
    return 0;
  }
  std::fputs("pdffilter save: this capability is not built yet\n", stderr);
  return 3;
}

}  // namespace pdffilter::cli
