// FileKey: what says that a file is the one an index row was made from:
// device, inode, size, modification and change time (nanoseconds). Tag
// editors may put an old modification time back after writing, but no
// program can set the change time.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace id3sift::batch {

struct FileKey {
  std::int64_t device = 0;
  std::int64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  bool operator==(const FileKey&) const = default;
};

inline std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

inline FileKey keyOf(const struct stat& info) {
  return {static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim),
          nanoseconds(info.st_ctim)};
}

}  // namespace id3sift::batch
