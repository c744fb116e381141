/*
 * Decides what a listed entry means to a walk, and whether a directory is already on the path
 * above it. An entry's type is settled first, through fstatat where the listing leaves it open,
 * and only then do the options judge its name.
 */
#include "walk/walk_rules.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace id3sift::walk {
namespace {

std::uint8_t typeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return DT_REG;
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISLNK(mode)) return DT_LNK;
  return DT_UNKNOWN;  // never opened: FIFOs, sockets, devices
}

}  // namespace

EntryKind classifyEntry(int fd, const char* name, std::uint8_t type, const WalkOptions& options,
                        std::string_view below, std::size_t depth, int& errorNumber) {
  // Tested first, so that hidden names cost no fstatat.
  if (name[0] == '.' && !options.hidden) return EntryKind::Skip;
  struct stat info;
  if (type == DT_UNKNOWN) {
    // The file system gives no type: ask. An entry gone since the listing
    // was never met.
    if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Skip;
    type = typeOfMode(info.st_mode);
  }
  bool viaLink = false;
  if (type == DT_LNK) {
    // Without AT_SYMLINK_NOFOLLOW this gives the target's type; from here on a link to a regular
    // file is treated like the file, judged by the link's own name.
    if (::fstatat(fd, name, &info, 0) != 0) {
      errorNumber = errno;
      return options.takesFile(below, name) ? EntryKind::Dangling : EntryKind::Skip;
    }
    type = typeOfMode(info.st_mode);
    viaLink = true;
  }
  if (type == DT_REG) return options.takesFile(below, name) ? EntryKind::File : EntryKind::Skip;
  if (type == DT_DIR && (!viaLink || options.follow) &&
      options.entersDirectory(below, name, depth)) {
    return viaLink ? EntryKind::LinkDirectory : EntryKind::Directory;
  }
  return EntryKind::Skip;
}

bool isLoop(const Ancestry* path, dev_t device, ino_t inode) {
  // A null `path`, as for a root, gives false.
  for (; path != nullptr; path = path->up.get()) {
    if (path->device == device && path->inode == inode) return true;
  }
  return false;
}

}  // namespace id3sift::walk
