#pragma once

// The interpreter's font path and include path.
#include <cstddef>

#include "base/Result.h"

namespace pdffilter {

constexpr std::size_t kFontsFolderSize = 260;
// Three copies of a 259-byte root and the three folder names.
constexpr std::size_t kIncludePathSize = 3 * 259 + 32;

// The system's fonts folder: the shell's, or the Windows directory's Fonts
// folder.  kNoFontsFolder, out left empty, when neither can be had.
Result findFontsFolder(char out[kFontsFolderSize]);

// root's Lib, Fonts and Resource folders, separated by ";", with every
// backslash of root turned into "/" (in root itself too) except the two
// that open a network path.
void buildIncludePath(char* root, char out[kIncludePathSize]);

}  // namespace pdffilter
