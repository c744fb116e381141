// ProgressLine: the status line of a run on standard error.
//
// On a terminal (`smart`) one line is redrawn in place, at most ten times a
// second, cut to the terminal's width; other lines (error messages) first
// clear it. Elsewhere (--progress on a file or pipe) a plain line is added
// at most once a second. finish() puts a one-line summary in its place.
// The line holds counts only, never a file's bytes. Writer thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace id3sift::batch {

struct ProgressCounts {
  std::uint64_t scanned = 0;
  std::uint64_t found = 0;
  std::uint64_t errors = 0;
};

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  ProgressLine(int fd, bool smart);

  // Redraws when enough time has passed since the last drawing.
  void update(const ProgressCounts& counts);
  // Clears a drawn line so that the caller can write a line of its own.
  void clearForMessage();
  void finish(const ProgressCounts& counts);

 private:
  std::string describe(const ProgressCounts& counts, double seconds) const;
  void draw(const std::string& text, bool last);

  int fd_;
  bool smart_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
};

}  // namespace id3sift::batch
