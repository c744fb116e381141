/*
 * Cuts the bytes of a descriptor into entries at a separator. next() searches what is buffered and
 * calls readMore() when no separator is left there; the positions and the skipping flag persist
 * between calls, so an entry may arrive over many reads.
 */
#include "walk/path_list.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace id3sift::walk {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;

// The first `limit` bytes of `bytes`, or fewer so as not to end inside a
// UTF-8 sequence (a continuation byte starts no character).
std::size_t startLength(const char* bytes, std::size_t size, std::size_t limit) {
  if (size <= limit) return size;
  std::size_t cut = limit;
  // A UTF-8 character has at most three continuation bytes, hence three steps back. With a limit
  // of 256 and a two-byte character at 255 and 256, the cut moves to 255.
  for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80; ++k)
    --cut;
  return cut;
}

}  // namespace

PathList::~PathList() {
  if (fd_ > STDIN_FILENO) ::close(fd_);
}

bool PathList::readMore() {
  buffer_.erase(0, at_);
  // Both positions index buffer_, so they shift with the erased bytes.
  searched_ -= at_;
  at_ = 0;
  const std::size_t kept = buffer_.size();
  buffer_.resize(kept + kReadSize);
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data() + kept, kReadSize);
    if (got < 0 && errno == EINTR) continue;
    buffer_.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) return false;
    if (got == 0) ended_ = true;
    return true;
  }
}

PathList::Next PathList::next(std::string& entry) {
  for (;;) {
    const char* data = buffer_.data();
    const void* found = searched_ < buffer_.size()
                            ? std::memchr(data + searched_, separator_, buffer_.size() - searched_)
                            : nullptr;
    const std::size_t end = found != nullptr
                                ? static_cast<std::size_t>(static_cast<const char*>(found) - data)
                                : buffer_.size();
    searched_ = end;
    if (found == nullptr && !ended_) {
      if (skipping_) {
        at_ = end;  // its start was given already
      } else if (end - at_ > kLongestEntry) {
        entry.assign(data + at_, startLength(data + at_, end - at_, kShownStart));
        at_ = end;
        skipping_ = true;
        return Next::TooLong;
      }
      // Asked only before a read: entries already buffered are still given.
      if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return Next::End;
      if (!readMore()) return Next::Error;
      continue;
    }
    // An entry ends here: at its separator, or with the list.
    const std::size_t start = at_;
    at_ = searched_ = found != nullptr ? end + 1 : end;
    if (skipping_) {
      // What ended here is the tail of an entry already reported as TooLong, so it is dropped and
      // the search goes on.
      skipping_ = false;
      continue;
    }
    const std::size_t length = end - start;
    // Reached when the separator of a long entry was already buffered; nothing is left to skip.
    if (length > kLongestEntry) {
      entry.assign(data + start, startLength(data + start, length, kShownStart));
      return Next::TooLong;
    }
    if (length > 0) {
      entry.assign(data + start, length);
      return Next::Entry;
    }
    if (found == nullptr) return Next::End;
  }
}

}  // namespace id3sift::walk
