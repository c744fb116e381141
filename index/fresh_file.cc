#include "index/fresh_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace id3sift::index {

namespace {

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Renames `from` to `to` only if `to` does not exist: renameat2 where the
// file system has it, else a hard link and an unlink, which fail the
// same way. EEXIST when `to` exists.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

std::unique_ptr<FreshFile> FreshFile::claim(const std::string& path) {
  std::string buildPath = path + "-new";
  // Permissions as SQLite gives the files it makes.
  const int fd = ::open(buildPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return nullptr;
  std::unique_ptr<FreshFile> fresh(new FreshFile(path, std::move(buildPath), fd));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return nullptr;  // another run builds it
  // The name must still be this file: a run that published it, or removed
  // its claim, after it was opened here has made it some other file. And
  // it must be this user's own, not one that another user of a shared
  // directory left there to be written into and shown as the index.
  struct stat held, named;
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink != 1 ||
      held.st_uid != ::geteuid() ||
      ::lstat(fresh->buildPath_.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino || ::ftruncate(fd, 0) != 0)
    return nullptr;
  fresh->claimed_ = true;
  return fresh;
}

FreshFile::~FreshFile() {
  // Removed while still locked, so that no other run's claim is taken.
  if (claimed_ && !published_) {
    struct stat held, named;
    if (::fstat(fd_, &held) == 0 && ::lstat(buildPath_.c_str(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      ::unlink(buildPath_.c_str());
  }
  if (fd_ >= 0) ::close(fd_);
}

void FreshFile::startWriteback() { ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

FreshFile::Published FreshFile::publish() {
  if (::fdatasync(fd_) != 0) return Published::Failed;
  const int renamed = renameNoReplace(buildPath_, path_);
  if (renamed == EEXIST) {
    ::unlink(buildPath_.c_str());
    claimed_ = false;
    return Published::Exists;
  }
  if (renamed != 0) {
    errno = renamed;
    return Published::Failed;
  }
  published_ = true;
  // The rename itself lasts once the directory is synced.
  const int directory = ::open(directoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return Published::Done;
}

}  // namespace id3sift::index
