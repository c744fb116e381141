// ProgressLine: the status line of a run on standard error.
//
// On a terminal (`smart`) one line is redrawn in place, at most ten times a
// second, cut to the terminal's width; other lines (error messages) first
// clear it. Elsewhere (--progress on a file or pipe) a plain line is added
// at most once a second. finish() puts a one-line summary in its place.
// The line holds counts only, never a file's bytes. Writer thread only.
//
// statusText() and summaryText() are the lines' words, pure functions of
// the counts and the seconds since the start (any thread): "1 file",
// "2 files", "1 error", "0 errors".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace id3sift::batch {

struct ProgressCounts {
  std::uint64_t scanned = 0;
  std::uint64_t found = 0;
  std::uint64_t errors = 0;
  std::uint64_t damaged = 0;  // damaged index rows, not used
};

// "id3sift-batch: 3 of 10 files scanned, 1 error, 250 files/s"
std::string statusText(const ProgressCounts& counts, double seconds);
// "id3sift-batch: 10 files scanned, 1 error, 0.04 s, 250 files/s", with
// ", 1 damaged index row read again" before the time when there was one.
std::string summaryText(const ProgressCounts& counts, double seconds);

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
  void draw(const std::string& text, bool last);

  int fd_;
  bool smart_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
};

}  // namespace id3sift::batch
