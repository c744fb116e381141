// Reading one directory whole for the walk: openat, fstat and the sorted
// listing. Any thread; the caller owns `read`.
#pragma once

#include <memory>
#include <string>

#include "walk/dir_listing.h"
#include "walk/fd_budget.h"
#include "walk/open_directory.h"

namespace id3sift::walk {

struct DirectoryRead {
  std::shared_ptr<const OpenDirectory> directory;  // null when it failed
  int errorNumber = 0;                             // why it failed
  bool otherDevice = false;                        // not read: on another device than asked for
  DirectoryListing listing;
};

// Reads `name` in the directory `parentFd` into `read`, with a directory
// unit already taken from `budget` (the unit goes back when the directory
// is closed, at once on failure). `absolute` names it for the index. A
// link as `name` is followed only when `followLink`. With `onlyDevice`, a
// directory on another device is closed unread.
void readDirectory(int parentFd, const char* name, bool followLink, std::string absolute,
                   FdBudget& budget, DirectoryRead& read, const dev_t* onlyDevice = nullptr);

}  // namespace id3sift::walk
