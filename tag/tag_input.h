// TagInput: random access to the bytes a tag reader reads (a file through
// pread, or memory).
//
// readAt() behaves like POSIX pread(2): it stores up to `capacity` bytes
// read at `offset` and returns how many, 0 at or past the end, -1 on a read
// error. It may return fewer bytes than asked for. size() is the length of
// the input as known when reading began, or kUnknownSize for a stream (a
// pipe, a device), whose end is found only by reading. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace id3sift::tag {

inline constexpr std::uint64_t kUnknownSize = UINT64_MAX;

class TagInput {
 public:
  virtual ~TagInput() = default;
  virtual std::ptrdiff_t readAt(std::uint64_t offset, std::uint8_t* into,
                                std::size_t capacity) = 0;
  virtual std::uint64_t size() const = 0;
};

// Serves a byte view, at most `chunk` bytes per read, and counts what was
// asked of it, so tests can check how much of an input a reading touched.
class MemoryTagInput final : public TagInput {
 public:
  explicit MemoryTagInput(std::string_view bytes, std::size_t chunk = SIZE_MAX)
      : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk) {}

  std::ptrdiff_t readAt(std::uint64_t offset, std::uint8_t* into,
                        std::size_t capacity) override {
    ++reads_;
    if (offset >= bytes_.size()) return 0;
    std::size_t n = bytes_.size() - static_cast<std::size_t>(offset);
    if (n > capacity) n = capacity;
    if (n > chunk_) n = chunk_;
    std::memcpy(into, bytes_.data() + offset, n);
    bytesRead_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  std::uint64_t size() const override { return bytes_.size(); }

  std::uint64_t bytesRead() const { return bytesRead_; }
  std::uint64_t reads() const { return reads_; }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
  std::uint64_t bytesRead_ = 0;
  std::uint64_t reads_ = 0;
};

}  // namespace id3sift::tag
