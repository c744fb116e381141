// TagStream: the bytes of one ID3v2 tag after its header, in order, as the
// frame reader sees them.
//
// It covers `length` bytes of the input from `start`, cut short where the
// input ends. With `unsync` set (tag-wide unsynchronisation of 2.2 and 2.3)
// every 0xFF 0x00 in those bytes reads as 0xFF, and the tag is read in full
// in pieces of `window` bytes as the reader goes. Without it, bytes are read
// a window at a time only where the reader wants them: skip() over a large
// frame moves past it without reading it, so a frame's size costs nothing.
// Memory: one window plus what the caller asks read() to copy.
//
// read() copies exactly `n` bytes or returns false (the tag or the input
// ended, or a read failed; failed() tells which). peek() looks `ahead` bytes
// past the current position without moving (plain streams only; false past
// the end). left() is the number of bytes left: exact without `unsync`, an
// upper bound with it. offset() is the input offset of the next byte
// (with `unsync`, the start plus the bytes delivered so far: an offset in
// the tag as unsynchronisation leaves it). One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tag/tag_input.h"

namespace id3sift::tag {

class TagStream {
 public:
  // `seed` is what the caller already read of the input at `start` (it may
  // reach past the tag; only the tag's part is used).
  TagStream(TagInput& input, std::uint64_t start, std::uint64_t length, bool unsync,
            std::string_view seed = {}, std::size_t window = 8192);

  bool read(std::uint8_t* into, std::size_t n);
  bool read(std::string& into, std::size_t n);
  bool skip(std::uint64_t n);
  bool peek(std::uint64_t ahead, std::uint8_t* into, std::size_t n);
  std::uint64_t left() const;
  // Whether `n` more bytes are there, buffering up to them (with `unsync`,
  // where left() is only a bound; after a false return left() is exact).
  bool has(std::uint64_t n);
  std::uint64_t offset() const { return start_ + delivered_; }
  bool failed() const { return failed_; }

 private:
  // Replaces the buffer with the next window of bytes; false when none.
  bool fill();
  // Appends `raw` to the buffer, dropping each 0x00 after a 0xFF if unsync_.
  void take(std::string_view raw);

  TagInput& input_;
  std::uint64_t start_;
  std::uint64_t delivered_ = 0;  // bytes read or skipped
  std::uint64_t rawNext_;  // input offset of the next byte not yet buffered
  std::uint64_t rawEnd_;
  bool unsync_;
  bool lastWasFF_ = false;
  std::size_t window_;
  std::string buffer_;
  std::size_t position_ = 0;
  std::string raw_;
  // A window read by peek() ahead of the position, kept for when the reader
  // gets there (it usually does: a peek looks at the next frame header).
  std::string ahead_;
  std::uint64_t aheadOffset_ = 0;
  bool failed_ = false;
};

}  // namespace id3sift::tag
