#include "walk/path_list.h"

#include <unistd.h>

#include <cerrno>

namespace id3sift::batch {

PathList::~PathList() {
  if (fd_ > STDIN_FILENO) ::close(fd_);
}

PathList::Next PathList::next(std::string& entry) {
  for (;;) {
    const std::size_t end = buffer_.find(separator_, at_);
    if (end != std::string::npos || (ended_ && at_ < buffer_.size())) {
      const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
      entry.assign(buffer_, at_, stop - at_);
      at_ = stop + 1;
      if (entry.empty()) continue;
      return Next::Entry;
    }
    if (ended_) return Next::End;
    buffer_.erase(0, at_);
    at_ = 0;
    char chunk[65536];
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Next::Error;
    }
    if (got == 0) {
      ended_ = true;
    } else {
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
}

}  // namespace id3sift::batch
