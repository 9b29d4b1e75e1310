#pragma once

// Stand-in for the kit's image output by extension and to standard
// output, until host/kit/ImageFile.h offers imageOutputSupported and
// writeImageFile("-"): then this header goes and its callers use those.
#include <cstdio>
#include <string>

#include "host/kit/ImageFile.h"
#include "platform/Platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace pdffilter::host {

inline bool imageOutputSupported(const std::string& path) {
  if (path == "-") return true;
  for (const char* extension : {".png", ".pnm", ".ppm", ".pgm", ".pbm"}) {
    const std::string suffix = extension;
    if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

// writeImageFile, with "-" for PNG on standard output (through a temporary
// file).
inline bool writeImageOutput(const std::string& path, const HostBitmap& bitmap, std::string* error) {
  if (path != "-") return writeImageFile(path, bitmap, error);
  char folder[1024];
  char name[1100];
  if (platform::tempFolder(folder, sizeof folder) == 0 || !platform::createTempFile(folder, "img", name, sizeof name)) {
    *error = "cannot make a temporary file";
    return false;
  }
  bool ok = writeImageFile(name, bitmap, error);
  if (std::FILE* file = ok ? std::fopen(name, "rb") : nullptr) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) {
      ok = ok && std::fwrite(block, 1, n, stdout) == n;
    }
    std::fclose(file);
    ok = std::fflush(stdout) == 0 && ok;
    if (!ok) *error = "writing to standard output failed";
  } else if (ok) {
    ok = false;
    *error = "cannot read the temporary image back";
  }
  platform::deleteFile(name);
  return ok;
}

}  // namespace pdffilter::host
