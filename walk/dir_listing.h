// listDirectory: every entry of an open directory but "." and "..", sorted
// bytewise by name (strcmp), with the type the directory itself gives
// (DT_UNKNOWN where the file system gives none).
//
// Reads with getdents64 and leaves the descriptor usable for openat.
// Memory: the names in one block plus 8 bytes an entry. False with errno
// set when reading fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace id3sift::walk {

struct DirectoryListing {
  struct Entry {
    std::uint32_t nameOffset;  // into names; each name ends with a NUL
    std::uint8_t type;         // DT_REG, DT_DIR, DT_LNK, ... or DT_UNKNOWN
  };
  std::string names;
  std::vector<Entry> entries;

  const char* name(const Entry& entry) const { return names.c_str() + entry.nameOffset; }
};

bool listDirectory(int fd, DirectoryListing& listing);

}  // namespace id3sift::walk
