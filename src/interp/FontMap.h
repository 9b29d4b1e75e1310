#pragma once

// The font map that stands in for the interpreter's search of the fonts
// folder.  Given a folder to search, the interpreter opens every file in it
// at each document it opens; a map of the names those files give
// themselves, written once into the temporary folder and used while the
// folder's contents stay as they were, finds the same files without it.
#include <cstddef>

namespace pdffilter {

class ArgumentList;

constexpr std::size_t kFontMapArgumentSize = 300;

// The value of the interpreter's font map setting for the folder: the
// interpreter's own map, then the folder's.  False (out empty) when no map
// can be had just now; the caller then gives the folder to search.
bool fontMapArgument(const char* fontsFolder, char out[kFontMapArgumentSize]);

// Adds the font map setting for the folder to the interpreter's arguments,
// or the folder to search where no map can be had.
bool addFontSetting(ArgumentList& args, const char* fontsFolder);

// Limits of the walk: a folder deeper or fuller than this is searched by
// the interpreter as before.
constexpr int kMaxFontFolderDepth = 8;
constexpr std::size_t kMaxFontFiles = 20000;

}  // namespace pdffilter
