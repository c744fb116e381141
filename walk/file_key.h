// FileKey: what says that a file is the one an index row was made from:
// device, inode, size, modification and change time (seconds and
// nanoseconds, as stat gives them, so every time a file system can hold is
// kept exactly). Tag editors may put an old modification time back after
// writing, but no program can set the change time.
#pragma once

#include <sys/stat.h>

#include <compare>
#include <cstdint>

namespace id3sift::walk {

struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;  // 0..999999999; -1 in a time never matched
  auto operator<=>(const FileTime&) const = default;
};

// A change time that no file has: a row stored with it never matches, so
// its file is read again.
inline constexpr FileTime kUntrustedTime{-1, -1};

// An untrusted change time that still tells the time it stands for (as
// nanoseconds -2 - ns), so that a file read again for it alone can be
// told unchanged; it never matches either.
inline constexpr FileTime untrustedTime(FileTime time) { return {time.seconds, -2 - time.nanoseconds}; }
inline constexpr bool isUntrusted(FileTime time) { return time.nanoseconds < 0; }
// The time an untrusted one stands for; false for kUntrustedTime, which
// tells none.
inline constexpr bool timeOfUntrusted(FileTime time, FileTime& stands) {
  if (time.nanoseconds > -2) return false;
  stands = {time.seconds, -2 - time.nanoseconds};
  return true;
}

struct FileKey {
  std::int64_t device = 0;
  std::int64_t inode = 0;
  std::int64_t size = 0;
  FileTime mtime;
  FileTime ctime;
  bool operator==(const FileKey&) const = default;
};

inline FileTime fileTime(const timespec& time) {
  return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::int64_t>(time.tv_nsec)};
}

inline FileKey keyOf(const struct stat& info) {
  return {static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size), fileTime(info.st_mtim), fileTime(info.st_ctim)};
}

}  // namespace id3sift::walk
