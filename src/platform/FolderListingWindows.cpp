// windows.h must precede the other system headers.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/FolderListing.h"

namespace pdffilter::platform {

bool listFolder(const char* bytePath, FolderVisitor visit, void* context) {
  char pattern[MAX_PATH];
  const int written = std::snprintf(pattern, sizeof pattern, "%s\\*", bytePath);
  if (written < 0 || static_cast<std::size_t>(written) >= sizeof pattern) return false;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(pattern, &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    const char* name = data.cFileName;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const FolderEntry found{
        name, isFolder, static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow,
        static_cast<std::int64_t>(static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                                  data.ftLastWriteTime.dwLowDateTime)};
    if (!visit(found, context)) break;
  } while (FindNextFileA(search, &data));
  FindClose(search);
  return true;
}

// The temporary folder is the user's own here; a file that is there and
// not a reparse point is taken as the module's.
bool isOwnPrivateFile(const char* bytePath) {
  const DWORD attributes = GetFileAttributesA(bytePath);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool renameFile(const char* from, const char* to) { return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0; }

}  // namespace pdffilter::platform
