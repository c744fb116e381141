/*
 * Formats the progress counts and writes them to a file descriptor. update() drops calls that come
 * too soon and otherwise passes the status text to draw(), as finish() does with the summary, but
 * without a time check. `shown_` records whether an unfinished line stands on the terminal, which
 * is what clearForMessage() goes by.
 */
#include "batch/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace id3sift::batch {
namespace {

// Loops because write(2) may take only part of the text.
void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) return;  // a status line is not worth failing the run for
    done += static_cast<std::size_t>(wrote);
  }
}

// "1 file", "2 files": the noun agrees with the count.
std::string counted(std::uint64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Guards against a division by zero at the very start, and rounds to whole files: 1 file in 4
// seconds shows as 0 files/s.
std::string perSecond(std::uint64_t scanned, double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f files/s",
                seconds > 0 ? static_cast<double>(scanned) / seconds : 0.0);
  return text;
}

}  // namespace

std::string statusText(const ProgressCounts& counts, double seconds) {
  // "3 of 10 files": the noun goes with the total.
  return "id3sift-batch: " + std::to_string(counts.scanned) + " of " + counted(counts.found, "file") +
         " scanned, " + counted(counts.errors, "error") + ", " + perSecond(counts.scanned, seconds);
}

std::string summaryText(const ProgressCounts& counts, double seconds) {
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.2f s", seconds);
  return "id3sift-batch: " + counted(counts.scanned, "file") + " scanned, " +
         counted(counts.errors, "error") +
         (counts.damaged > 0 ? ", " + counted(counts.damaged, "damaged index row") + " read again" : "") +
         ", " + elapsed + ", " + perSecond(counts.scanned, seconds);
}

// Since lastDrawn_ begins at start_, the first status waits a full interval, and a short run shows
// its summary alone.
ProgressLine::ProgressLine(int fd, bool smart)
    : fd_(fd), smart_(smart), start_(Clock::now()), lastDrawn_(start_) {}

void ProgressLine::draw(const std::string& text, bool last) {
  if (!smart_) {
    writeAll(fd_, text + "\n");
    return;
  }
  std::string line = "\r" + text;
  winsize size{};
  if (!last && ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
      text.size() >= size.ws_col) {
    // The "\r" takes one of the bytes kept, so at 80 columns 79 characters remain and the last
    // column stays free. The summary is not cut, as it is never redrawn.
    line.resize(size.ws_col);  // never wrap: a wrapped line cannot be redrawn
  }
  // Erases what a longer earlier line left to the right of the new text.
  line += "\x1b[K";
  if (last) line += "\n";
  writeAll(fd_, line);
  shown_ = !last;
}

void ProgressLine::update(const ProgressCounts& counts) {
  const Clock::time_point now = Clock::now();
  const auto interval = smart_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000);
  if (now - lastDrawn_ < interval) return;
  lastDrawn_ = now;
  draw(statusText(counts, std::chrono::duration<double>(now - start_).count()), false);
}

void ProgressLine::clearForMessage() {
  // Stays false when not `smart_`, so no escape codes reach a file or pipe.
  if (!shown_) return;
  writeAll(fd_, "\r\x1b[K");
  shown_ = false;
}

void ProgressLine::finish(const ProgressCounts& counts) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  draw(summaryText(counts, seconds), true);
}

}  // namespace id3sift::batch
