/*
 * Moves raw bytes from the input into buffer_ through fill() and take(), and read() and skip()
 * consume them by advancing position_. rawNext_ counts input offsets while delivered_ counts bytes
 * handed out, so with unsync_ the two drift apart by the zeros dropped. peek() leaves its window
 * in ahead_, and fill() uses that instead of a second read when it starts exactly at rawNext_.
 * When fill() meets a read error or an early end, it pulls rawEnd_ back to rawNext_, so later
 * calls see a tag that ends there.
 */
#include "tag/tag_stream.h"

#include <algorithm>
#include <cstring>

namespace id3sift::tag {

// A start past the input's end gives an empty range, not one ending before it begins: start 10 and
// size 5 make rawEnd_ 10.
TagStream::TagStream(TagInput& input, std::uint64_t start, std::uint64_t length, bool unsync,
                     std::string_view seed, std::size_t window)
    : input_(input),
      start_(start),
      rawNext_(start),
      rawEnd_(std::min(start + length, std::max(input.size(), start))),
      unsync_(unsync),
      window_(std::max<std::size_t>(window, 16)) {
  if (seed.size() > rawEnd_ - start) seed = seed.substr(0, rawEnd_ - start);
  take(seed);
  // Advances by the raw size, not by what take() kept, because rawNext_ is an input offset.
  rawNext_ += seed.size();
}

void TagStream::take(std::string_view raw) {
  if (!unsync_) {
    buffer_.append(raw);
    return;
  }
  // lastWasFF_ outlives the call, so a pair split between two windows still loses its zero.
  // Dropping a zero clears it, so FF 00 00 becomes FF 00.
  for (const char c : raw) {
    if (lastWasFF_ && c == 0) {
      lastWasFF_ = false;
      continue;
    }
    buffer_.push_back(c);
    lastWasFF_ = static_cast<std::uint8_t>(c) == 0xFF;
  }
}

bool TagStream::fill() {
  // Only consumed bytes go; has() relies on the unread ones staying.
  buffer_.erase(0, position_);
  position_ = 0;
  // Loops because a piece can add nothing: a last piece of one byte may be just the zero after an
  // FF.
  while (rawNext_ < rawEnd_) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(window_, rawEnd_ - rawNext_));
    if (!ahead_.empty() && aheadOffset_ == rawNext_ && ahead_.size() <= want) {
      raw_.swap(ahead_);
      ahead_.clear();
    } else {
      raw_.resize(want);
      const std::ptrdiff_t n =
          input_.readAt(rawNext_, reinterpret_cast<std::uint8_t*>(raw_.data()), want);
      if (n < 0) {
        failed_ = true;
        rawEnd_ = rawNext_;
        return false;
      }
      raw_.resize(static_cast<std::size_t>(n));
    }
    const auto got = static_cast<std::ptrdiff_t>(raw_.size());
    if (got == 0) {  // the input is shorter than it was
      rawEnd_ = rawNext_;
      return false;
    }
    rawNext_ += static_cast<std::uint64_t>(got);
    const std::size_t before = buffer_.size();
    take(std::string_view(raw_.data(), static_cast<std::size_t>(got)));
    if (buffer_.size() > before) return true;
  }
  return false;
}

bool TagStream::read(std::uint8_t* into, std::size_t n) {
  while (n > 0) {
    if (position_ == buffer_.size() && !fill()) return false;
    const std::size_t k = std::min(n, buffer_.size() - position_);
    std::memcpy(into, buffer_.data() + position_, k);
    position_ += k;
    delivered_ += k;
    into += k;
    n -= k;
  }
  return true;
}

bool TagStream::read(std::string& into, std::size_t n) {
  into.clear();
  // Tested before resize(), so a size larger than the rest of the tag allocates nothing. The rest
  // is skipped, leaving the stream at its end.
  if (n > left()) {
    skip(left());
    return false;
  }
  into.resize(n);
  return read(reinterpret_cast<std::uint8_t*>(into.data()), n);
}

bool TagStream::skip(std::uint64_t n) {
  const std::size_t buffered = buffer_.size() - position_;
  if (n <= buffered) {
    position_ += static_cast<std::size_t>(n);
    delivered_ += n;
    return true;
  }
  n -= buffered;
  delivered_ += buffered;
  position_ = buffer_.size();
  if (!unsync_) {
    // Jump over the bytes without reading them.
    buffer_.clear();
    position_ = 0;
    // Past the end, delivered_ grows only by the bytes that exist, so offset() stops at the end of
    // the range.
    if (n > rawEnd_ - rawNext_) {
      delivered_ += rawEnd_ - rawNext_;
      rawNext_ = rawEnd_;
      return false;
    }
    rawNext_ += n;
    delivered_ += n;
    return true;
  }
  while (n > 0) {
    if (!fill()) return false;
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer_.size()));
    // The old bytes were all consumed, so fill() erased them and the new ones begin at 0.
    position_ = k;
    delivered_ += k;
    n -= k;
  }
  return true;
}

bool TagStream::peek(std::uint64_t ahead, std::uint8_t* into, std::size_t n) {
  // Comparing `ahead` first keeps the subtraction from wrapping.
  if (unsync_ || ahead > left() || n > left() - ahead) return false;
  const std::size_t buffered = buffer_.size() - position_;
  if (ahead + n <= buffered) {
    std::memcpy(into, buffer_.data() + position_ + ahead, n);
    return true;
  }
  // Bytes not buffered: a window read at their own place, which moves
  // nothing and is kept for fill().
  const std::uint64_t offset = rawNext_ - buffered + ahead;
  if (ahead_.empty() || offset < aheadOffset_ || offset + n > aheadOffset_ + ahead_.size()) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(window_, rawEnd_ - offset));
    ahead_.resize(want);
    std::size_t have = 0;
    while (have < n) {
      const std::ptrdiff_t got = input_.readAt(
          offset + have, reinterpret_cast<std::uint8_t*>(ahead_.data() + have), want - have);
      if (got <= 0) {
        if (got < 0) failed_ = true;
        // Emptied so that fill() cannot take a partly filled window for input bytes.
        ahead_.clear();
        return false;
      }
      have += static_cast<std::size_t>(got);
    }
    ahead_.resize(have);
    aheadOffset_ = offset;
  }
  std::memcpy(into, ahead_.data() + (offset - aheadOffset_), n);
  return true;
}

bool TagStream::has(std::uint64_t n) {
  if (!unsync_) return n <= left();
  // With the consumed bytes gone, buffer_.size() is the count of unread bytes that the loop
  // compares with `n`.
  if (position_ > 0) {
    buffer_.erase(0, position_);
    position_ = 0;
  }
  while (buffer_.size() < n && rawNext_ < rawEnd_) {
    const std::size_t before = buffer_.size();
    // fill() keeps what is buffered when nothing was consumed.
    if (!fill()) break;
    if (buffer_.size() == before) break;
  }
  return buffer_.size() >= n;
}

std::uint64_t TagStream::left() const {
  return rawEnd_ - rawNext_ + (buffer_.size() - position_);
}

}  // namespace id3sift::tag
