// PathList: the entries of a --files-from list, one at a time, so a list
// of millions of paths is never held whole. Entries end with "\n" (or NUL
// with -0); empty entries are skipped; the last may lack its end.
// One thread at a time.
#pragma once

#include <string>

namespace id3sift::batch {

class PathList {
 public:
  // Takes ownership of `fd` (closed at the end unless it is stdin).
  PathList(int fd, char separator) : fd_(fd), separator_(separator) {}
  ~PathList();
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;

  enum class Next { Entry, End, Error };
  // Error: reading failed; errno is set.
  Next next(std::string& entry);

 private:
  int fd_;
  char separator_;
  std::string buffer_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

}  // namespace id3sift::batch
