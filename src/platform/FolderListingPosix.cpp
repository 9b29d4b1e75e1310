/*
 * Lists folders, checks a file's ownership and renames files through POSIX calls, reporting
 * failure as false.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/FolderListing.h"

namespace pdffilter::platform {

bool listFolder(const char* bytePath, FolderVisitor visit, void* context) {
  DIR* folder = ::opendir(bytePath);
  if (folder == nullptr) return false;
  const int descriptor = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    struct stat status {};
    // Looking the name up relative to the open folder needs no joined path. Flags of 0 follow
    // links, so a dangling link fails here and is skipped.
    if (::fstatat(descriptor, name, &status, 0) != 0) continue;
    const bool isFolder = S_ISDIR(status.st_mode);
    if (!isFolder && !S_ISREG(status.st_mode)) continue;
    // The name points into readdir's storage, so a visitor that keeps it must copy it.
    const FolderEntry found{name, isFolder, static_cast<std::uint64_t>(status.st_size),
                            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
    if (!visit(found, context)) break;
  }
  ::closedir(folder);
  return true;
}

bool isOwnPrivateFile(const char* bytePath) {
  struct stat status {};
  if (::lstat(bytePath, &status) != 0) return false;
  // lstat does not follow a link, so a link fails S_ISREG. Mode 0644 passes the 022 mask, 0664
  // does not.
  return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 022) == 0;
}

bool renameFile(const char* from, const char* to) { return std::rename(from, to) == 0; }

}  // namespace pdffilter::platform
