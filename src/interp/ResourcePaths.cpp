/*
 * Builds the two folder settings the runs pass on: a single fonts folder, asked of the platform
 * first and otherwise derived from the Windows directory, and an include path of three folders.
 * Both are left as empty strings when no complete text can be made.
 */
#include "interp/ResourcePaths.h"

#include <cstdio>
#include <cstring>

#include "base/Result.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

#if defined(_WIN32)
constexpr char kFontsBelowSystem[] = "%s\\Fonts";
#else
constexpr char kFontsBelowSystem[] = "%s/Fonts";
#endif

}  // namespace

Result findFontsFolder(char out[kFontsFolderSize]) {
  out[0] = 0;
  if (platform::fontsFolder(out, kFontsFolderSize) != 0) return kSuccess;
  char system[kFontsFolderSize];
  if (platform::windowsDirectory(system, sizeof system) == 0) {
    out[0] = 0;
    return kNoFontsFolder;
  }
  int written = std::snprintf(out, kFontsFolderSize, kFontsBelowSystem, system);
  // snprintf returns the full length without the terminating zero, so a result of 260 already
  // means a cut path.
  if (written < 0 || static_cast<std::size_t>(written) >= kFontsFolderSize) {
    out[0] = 0;
    return kNoFontsFolder;
  }
  return kSuccess;
}

void buildIncludePath(char* root, char out[kIncludePathSize]) {
  // \\server\res becomes \\server/res, as the scan starts after the opening pair.
  std::size_t start = (root[0] == '\\' && root[1] == '\\') ? 2 : 0;
  for (std::size_t i = start; root[i] != 0; ++i) {
    if (root[i] == '\\') root[i] = '/';
  }
  int written = std::snprintf(out, kIncludePathSize, "%s/Lib;%s/Fonts;%s/Resource", root, root, root);
  // Only a root longer than a byte-text path can be cut; none reaches here.
  if (written < 0 || static_cast<std::size_t>(written) >= kIncludePathSize) out[0] = 0;
}

}  // namespace pdffilter
