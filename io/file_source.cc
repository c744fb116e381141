#include "io/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace id3sift {

bool FileSource::open(const char* path) {
  close();
  fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return false;
  struct stat info;
  int failure = 0;
  if (::fstat(fd_, &info) != 0) {
    failure = errno;
  } else if (S_ISDIR(info.st_mode)) {
    failure = EISDIR;
  }
  if (failure == 0) return true;
  close();
  errno = failure;
  return false;
}

void FileSource::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::ptrdiff_t FileSource::read(std::uint8_t* into, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd_, into, capacity);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace id3sift
