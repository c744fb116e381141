/*
 * Pushes the bytes out through write(2) until none is left or a write fails.
 */
#include "io/fd_output.h"

#include <unistd.h>

#include <cerrno>

namespace id3sift::io {

bool FdOutput::deliver(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    // If 3 of 10 bytes were taken, the next write starts at the fourth.
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace id3sift::io
