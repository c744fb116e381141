/*
 * Closes a directory's descriptor before giving its budget unit back.
 */
#include "walk/open_directory.h"

#include <unistd.h>

namespace id3sift::walk {

OpenDirectory::~OpenDirectory() {
  ::close(fd_);
  if (budget_ != nullptr) budget_->releaseDirectory();
}

}  // namespace id3sift::walk
