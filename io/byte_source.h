// ByteSource: where the scanner's bytes come from (a file, a pipe, memory).
//
// read() behaves like POSIX read(2): it stores up to `capacity` bytes at
// `into` and returns how many it stored, 0 at the end of the input, or -1 on
// a read error. It may return fewer bytes than asked for at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace id3sift::io {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::ptrdiff_t read(std::uint8_t* into, std::size_t capacity) = 0;
};

// Serves a byte view, at most `chunk` bytes per read (so tests can check
// that short reads change nothing).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes, std::size_t chunk = SIZE_MAX)
      : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk) {}

  std::ptrdiff_t read(std::uint8_t* into, std::size_t capacity) override {
    std::size_t n = bytes_.size() < capacity ? bytes_.size() : capacity;
    if (n > chunk_) n = chunk_;
    std::memcpy(into, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

}  // namespace id3sift::io
