// FileSource: the input file, opened read-only, read with plain read(2).
//
// open() fails (returns false, errno set) for a path that cannot be opened
// and for a directory, which has no bytes to scan. read() retries on EINTR.
// The descriptor is closed by close() or the destructor.
#pragma once

#include <string>

#include "scan/byte_source.h"

namespace id3sift {

class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  ~FileSource() override { close(); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool open(const char* path);
  void close();
  std::ptrdiff_t read(std::uint8_t* into, std::size_t capacity) override;

 private:
  int fd_ = -1;
};

}  // namespace id3sift
