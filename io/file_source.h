// FileSource: an input file, opened read-only, read with plain read(2).
//
// open() fails (returns false, errno set) for a path that cannot be opened
// and for a directory, which has no bytes to scan. openAt() opens `name`
// relative to the directory `dirFd` (AT_FDCWD for the working directory)
// with extra open flags, whatever its type, and reports what fstat says of
// it; the caller decides what to do with a type it does not scan.
// read() retries on EINTR; readAt() is pread(2) at `offset`, retried on
// EINTR, and leaves the read position alone; error() is the errno of a
// failed read. The
// descriptor is closed by close() or the destructor. One thread at a time.
#pragma once

#include <sys/stat.h>

#include "io/byte_source.h"

namespace id3sift::io {

class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  ~FileSource() override { close(); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool open(const char* path);
  bool openAt(int dirFd, const char* name, int extraFlags, struct stat& info);
  void close();
  std::ptrdiff_t read(std::uint8_t* into, std::size_t capacity) override;
  std::ptrdiff_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t capacity);
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace id3sift::io
