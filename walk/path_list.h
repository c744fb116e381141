// PathList: the entries of a --files-from list, one at a time, so a list
// of millions of paths is never held whole. Entries end with "\n" (or NUL
// with -0); empty entries are skipped; the last may lack its end. An
// entry is given whole, bytes as they are: one with a NUL in it (a list of
// lines) is not cut there, so the walk can refuse it rather than read the
// file named by its start.
//
// An entry longer than kLongestEntry bytes is given as TooLong with its
// first kShownStart bytes (cut at a UTF-8 boundary); the rest of it is read
// and dropped. Memory: at most kLongestEntry bytes and one read's worth
// are held, whatever the input. Each byte is searched for the separator
// once. One thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace id3sift::walk {

class PathList {
 public:
  static constexpr std::size_t kLongestEntry = 64 * 1024;
  static constexpr std::size_t kShownStart = 256;

  // Takes ownership of `fd` (closed at the end unless it is stdin). Once
  // `stop` (if given) is true, next() gives End instead of reading on, so
  // that an endless list (the zero device) cannot hold up a run that is
  // ending.
  PathList(int fd, char separator, const std::atomic<bool>* stop = nullptr)
      : fd_(fd), separator_(separator), stop_(stop) {}
  ~PathList();
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;

  enum class Next { Entry, TooLong, End, Error };
  // Entry: `entry` is the next entry. TooLong: `entry` is the start of one
  // that is too long. Error: reading failed; errno is set.
  Next next(std::string& entry);

 private:
  // Reads once more into buffer_, keeping the bytes from at_ on; false on
  // a read error.
  bool readMore();

  int fd_;
  char separator_;
  const std::atomic<bool>* stop_;
  std::string buffer_;
  std::size_t at_ = 0;        // where the next entry starts
  std::size_t searched_ = 0;  // bytes before this hold no separator since at_
  bool skipping_ = false;     // dropping the rest of an entry that is too long
  bool ended_ = false;
};

}  // namespace id3sift::walk
