#include "walk/dir_listing.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace id3sift::walk {

bool listDirectory(int fd, DirectoryListing& listing) {
  listing.names.clear();
  listing.entries.clear();
  alignas(8) char buffer[32768];
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      dirent64 entry;
      // The records are packed at 8-byte steps; copy the fixed part out
      // rather than cast a pointer into the buffer.
      std::memcpy(&entry, buffer + at, offsetof(dirent64, d_name));
      const char* name = buffer + at + offsetof(dirent64, d_name);
      at += entry.d_reclen;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      listing.entries.push_back({static_cast<std::uint32_t>(listing.names.size()), entry.d_type});
      listing.names.append(name, std::strlen(name) + 1);
    }
  }
  const char* names = listing.names.data();
  std::sort(listing.entries.begin(), listing.entries.end(),
            [names](const DirectoryListing::Entry& a, const DirectoryListing::Entry& b) {
              return std::strcmp(names + a.nameOffset, names + b.nameOffset) < 0;
            });
  return true;
}

}  // namespace id3sift::walk
