/*
 * Wraps one descriptor at a time: open() goes through openAt(), which first drops the previous
 * file and its error, and both reads then use the descriptor it left.
 */
#include "io/file_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace id3sift::io {

bool FileSource::openAt(int dirFd, const char* name, int extraFlags, struct stat& info) {
  close();
  fd_ = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | extraFlags);
  if (fd_ < 0) return false;
  if (::fstat(fd_, &info) == 0) return true;
  // close() may overwrite errno, so the one from fstat is kept across it.
  const int failure = errno;
  close();
  errno = failure;
  return false;
}

bool FileSource::open(const char* path) {
  struct stat info;
  if (!openAt(AT_FDCWD, path, 0, info)) return false;
  if (!S_ISDIR(info.st_mode)) return true;
  close();
  // Set after close(), which may itself change errno.
  errno = EISDIR;
  return false;
}

void FileSource::close() {
  if (fd_ >= 0) ::close(fd_);
  // With -1 here a second close(), such as the destructor's, closes no descriptor.
  fd_ = -1;
  error_ = 0;
}

std::ptrdiff_t FileSource::read(std::uint8_t* into, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd_, into, capacity);
    if (got >= 0) return got;
    if (errno != EINTR) {
      error_ = errno;
      return got;
    }
  }
}

std::ptrdiff_t FileSource::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::pread(fd_, into, capacity, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) {
      error_ = errno;
      return got;
    }
  }
}

}  // namespace id3sift::io
