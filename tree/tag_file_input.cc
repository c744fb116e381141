/*
 * Regular files are read in place; other input is read forward once and kept in kept_, so that
 * earlier offsets can be served again.
 */
#include "tree/tag_file_input.h"

#include <algorithm>
#include <cstring>

namespace id3sift::tree {

std::ptrdiff_t FileTagInput::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t capacity) {
  if (regular_) return file_.readAt(offset, into, capacity);
  const std::uint64_t wanted = std::min<std::uint64_t>(offset + capacity, kMaxStreamBytes);
  while (!ended_ && kept_.size() < wanted) {
    const std::size_t before = kept_.size();
    // Makes room for at least 65536 more bytes, up to kMaxStreamBytes, so small requests share one
    // read.
    kept_.resize(std::min<std::size_t>(
        std::max<std::size_t>(static_cast<std::size_t>(wanted), before + 65536), kMaxStreamBytes));
    const std::ptrdiff_t got = file_.read(reinterpret_cast<std::uint8_t*>(kept_.data() + before),
                                          kept_.size() - before);
    // Cuts kept_ back to the bytes that arrived, none on an error, before returning.
    kept_.resize(before + static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0)));
    if (got < 0) return -1;
    if (got == 0) ended_ = true;
  }
  if (offset >= kept_.size()) return 0;
  const std::size_t n = std::min<std::size_t>(capacity, kept_.size() - static_cast<std::size_t>(offset));
  std::memcpy(into, kept_.data() + offset, n);
  return static_cast<std::ptrdiff_t>(n);
}

}  // namespace id3sift::tree
