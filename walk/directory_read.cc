#include "walk/directory_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace id3sift::walk {

void readDirectory(int parentFd, const char* name, bool followLink, std::string absolute,
                   FdBudget& budget, DirectoryRead& read, const dev_t* onlyDevice) {
  read.directory.reset();
  read.errorNumber = 0;
  read.otherDevice = false;
  const int fd =
      ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    read.errorNumber = errno;
    if (fd >= 0) ::close(fd);
    budget.releaseDirectory();
    return;
  }
  if (onlyDevice != nullptr && info.st_dev != *onlyDevice) {
    read.otherDevice = true;
    ::close(fd);
    budget.releaseDirectory();
    return;
  }
  auto directory =
      std::make_shared<const OpenDirectory>(fd, info.st_dev, info.st_ino, &budget, std::move(absolute));
  if (!listDirectory(fd, read.listing)) {
    read.errorNumber = errno;
    return;  // closed with `directory`
  }
  read.directory = std::move(directory);
}

}  // namespace id3sift::walk
