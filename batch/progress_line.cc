#include "batch/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace id3sift::batch {
namespace {

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) return;  // a status line is not worth failing the run for
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

ProgressLine::ProgressLine(int fd, bool smart)
    : fd_(fd), smart_(smart), start_(Clock::now()), lastDrawn_(start_) {}

std::string ProgressLine::describe(const ProgressCounts& counts, double seconds) const {
  char text[160];
  const double rate = seconds > 0 ? static_cast<double>(counts.scanned) / seconds : 0;
  std::snprintf(text, sizeof text,
                "id3sift-batch: %llu of %llu files scanned, %llu errors, %.0f files/s",
                static_cast<unsigned long long>(counts.scanned),
                static_cast<unsigned long long>(counts.found),
                static_cast<unsigned long long>(counts.errors), rate);
  return text;
}

void ProgressLine::draw(const std::string& text, bool last) {
  if (!smart_) {
    writeAll(fd_, text + "\n");
    return;
  }
  std::string line = "\r" + text;
  winsize size{};
  if (!last && ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
      text.size() >= size.ws_col) {
    line.resize(size.ws_col);  // never wrap: a wrapped line cannot be redrawn
  }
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
  draw(describe(counts, std::chrono::duration<double>(now - start_).count()), false);
}

void ProgressLine::clearForMessage() {
  if (!shown_) return;
  writeAll(fd_, "\r\x1b[K");
  shown_ = false;
}

void ProgressLine::finish(const ProgressCounts& counts) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  char text[200];
  std::snprintf(text, sizeof text, "id3sift-batch: %llu files scanned, %llu errors, %.2f s, %.0f files/s",
                static_cast<unsigned long long>(counts.scanned),
                static_cast<unsigned long long>(counts.errors), seconds,
                seconds > 0 ? static_cast<double>(counts.scanned) / seconds : 0.0);
  draw(text, true);
}

}  // namespace id3sift::batch
