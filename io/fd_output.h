// FdOutput: an Output that delivers to a file descriptor with write(2),
// retrying short writes and EINTR. error() is the errno of the first failed
// write, 0 while none has failed.
#pragma once

#include "io/output.h"

namespace id3sift::io {

class FdOutput final : public Output {
 public:
  FdOutput(int fd, bool showControls) : Output(showControls), fd_(fd) {}
  int error() const { return error_; }

 protected:
  bool deliver(std::string_view bytes) override;

 private:
  int fd_;
  int error_ = 0;
};

}  // namespace id3sift::io
