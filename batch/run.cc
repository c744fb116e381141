#include "batch/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cerrno>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "tree/file_scanner.h"
#include "tree/ordered_walk.h"
#include "batch/progress_line.h"
#include "tree/run_walk.h"
#include "io/fd_output.h"
#include "walk/path_list.h"

namespace id3sift::batch {

using io::FdOutput;
using tree::OutputStyle;
using tree::PathSource;
using tree::RunEnd;
using tree::RunWalk;
using tree::Segment;
using tree::SegmentSink;
using tree::errorText;
using walk::PathList;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitStopped = 2;
// Standard output is handed to write(2) in pieces of about this size.
constexpr std::size_t kOutputChunk = 64 * 1024;

// A message on standard error: "id3sift-batch: " and `text`.
void printMessage(std::string_view text, bool carets) {
  FdOutput err(STDERR_FILENO, carets);
  err.write("id3sift-batch: ");
  err.writeValue(text);
  err.endLine();
  err.flush();
}

// The walk's inputs in order: the PATH arguments, then each --files-from
// list. The lists are opened before anything is scanned, so an unreadable
// one stops the run before it starts.
class PathFeed {
 public:
  // False with `problem` set when a list cannot be opened. Once `stop` is
  // true the lists end.
  bool open(const BatchOptions& options, const std::atomic<bool>& stop, std::string& problem) {
    paths_ = &options.paths;
    const char separator = options.nullSeparated ? '\0' : '\n';
    for (const std::string& name : options.filesFrom) {
      const bool isStdin = name == "-";
      const int fd = isStdin ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info;
      int failure = 0;
      if (fd < 0) {
        failure = errno;
      } else if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        failure = EISDIR;
        if (!isStdin) ::close(fd);
      }
      if (failure != 0) {
        problem = "cannot read " + name + ": " + errorText(failure);
        return false;
      }
      lists_.push_back(std::make_unique<PathList>(fd, separator, &stop));
      listNames_.push_back(name);
    }
    return true;
  }

  // TooLong: `path` is the start of a list entry too long to take, and
  // "...".
  enum class Next { Path, TooLong, End, Error };
  Next next(std::string& path, std::string& problem) {
    if (nextPath_ < paths_->size()) {
      path = (*paths_)[nextPath_++];
      return Next::Path;
    }
    while (nextList_ < lists_.size()) {
      switch (lists_[nextList_]->next(path)) {
        case PathList::Next::Entry: return Next::Path;
        case PathList::Next::TooLong: path += "..."; return Next::TooLong;
        case PathList::Next::End: lists_[nextList_++].reset(); break;
        case PathList::Next::Error:
          problem = "cannot read " + listNames_[nextList_] + ": " + errorText(errno);
          return Next::Error;
      }
    }
    return Next::End;
  }

 private:
  const std::vector<std::string>* paths_ = nullptr;
  std::size_t nextPath_ = 0;
  std::vector<std::unique_ptr<PathList>> lists_;
  std::vector<std::string> listNames_;
  std::size_t nextList_ = 0;
};

// Writes segments in walk order: reports to standard output, error lines
// to standard error at their place, the status line around them. The
// first failed write to standard output ends the run.
class ResultWriter final : public SegmentSink {
 public:
  ResultWriter(std::optional<ProgressLine>& progress, const std::atomic<std::uint64_t>& found)
      : out_(STDOUT_FILENO, false), progress_(progress), found_(found) {}

  // False once standard output has failed.
  bool write(Segment& segment) override {
    counts_.scanned += segment.scanned;
    counts_.errors += segment.failed;
    counts_.damaged += segment.damaged;
    std::size_t at = 0;  // bytes of out written
    auto chunk = segment.out.begin();
    std::size_t inChunk = 0;
    // Writes out up to byte `to`.
    auto writeTo = [&](std::size_t to) {
      while (at < to) {
        const std::size_t n = std::min(to - at, chunk->size() - inChunk);
        out_.write(std::string_view(*chunk).substr(inChunk, n));
        at += n;
        inChunk += n;
        if (inChunk == chunk->size()) {
          ++chunk;
          inChunk = 0;
        }
        if (out_.buffered() >= kOutputChunk && !flush()) return false;
      }
      return true;
    };
    for (const Segment::Message& message : segment.messages) {
      if (!writeTo(message.at)) return false;
      // Keep both streams in order for a reader of both (2>&1).
      if (!flush()) return false;
      if (progress_) progress_->clearForMessage();
      writeAll(STDERR_FILENO, message.line);
    }
    if (!writeTo(segment.outBytes())) return false;
    if (progress_) showProgress();
    return true;
  }

  // Nothing ready: hand over what is buffered, so a slow walk still shows
  // its reports as they come, and keep the status line alive.
  bool idle() override {
    if (!flush()) return false;
    if (progress_) showProgress();
    return true;
  }

  bool flush() { return out_.flush(); }
  void showProgress() {
    counts_.found = found_.load(std::memory_order_relaxed);
    progress_->update(counts_);
  }
  void finishProgress() {
    if (!progress_) return;
    counts_.found = found_.load(std::memory_order_relaxed);
    progress_->finish(counts_);
  }

  // Exit status so far; reports the failed output, if any.
  int status() {
    if (out_.failed()) {
      if (progress_) progress_->clearForMessage();
      // A reader that went away (EPIPE, seen only when SIGPIPE is ignored)
      // ends the run quietly, as the default SIGPIPE would.
      if (out_.error() != EPIPE) printMessage("Unable to write output: " + errorText(out_.error()), false);
      return kExitStopped;
    }
    return counts_.errors > 0 ? kExitSomeFailed : kExitOk;
  }

 private:
  static void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return;  // standard error lost: nothing left to tell it with
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
  }

  FdOutput out_;
  std::optional<ProgressLine>& progress_;
  const std::atomic<std::uint64_t>& found_;
  ProgressCounts counts_;
};

// The walk's PATHs from the feed; a list that cannot be read ends them,
// with `problem` set.
class FeedPaths final : public PathSource {
 public:
  FeedPaths(PathFeed& feed, std::string& problem) : feed_(feed), problem_(problem) {}
  Next next(std::string& path) override {
    switch (feed_.next(path, problem_)) {
      case PathFeed::Next::Path: return Next::Path;
      case PathFeed::Next::TooLong: return Next::TooLong;
      case PathFeed::Next::End:
      case PathFeed::Next::Error: break;
    }
    return Next::End;
  }

 private:
  PathFeed& feed_;
  std::string& problem_;
};

}  // namespace

int runBatch(const BatchOptions& options) {
  OutputStyle style;
  style.format = options.format;
  style.mode = options.mode;
  style.listEnd = options.nullSeparated ? '\0' : '\n';
  style.changes = options.changes;
  style.carets = ::isatty(STDOUT_FILENO) == 1;
  style.errorCarets = ::isatty(STDERR_FILENO) == 1;

  PathFeed feed;
  std::string problem;
  // Set when the run ends early, so that reading an endless list stops.
  std::atomic<bool> stopping{false};
  if (!feed.open(options, stopping, problem)) {
    printMessage(problem, style.errorCarets);
    return kExitStopped;
  }
  RunWalk run;
  int errorNumber = 0;
  if (!run.open(options, static_cast<int>(options.filesFrom.size()) + 4, problem, errorNumber)) {
    printMessage(problem, style.errorCarets);
    return kExitStopped;
  }

  std::optional<ProgressLine> progress;
  const bool stderrIsTerminal = style.errorCarets;
  if (options.progress == ProgressMode::On ||
      (options.progress == ProgressMode::Auto && stderrIsTerminal && !style.carets)) {
    progress.emplace(STDERR_FILENO, stderrIsTerminal);
  }
  std::atomic<std::uint64_t> found{0};
  ResultWriter writer(progress, found);
  FeedPaths paths(feed, problem);
  const RunEnd end = run.walk(style, paths, writer, stopping, found, problem, errorNumber);

  writer.flush();
  if (end == RunEnd::IndexFailed) {
    if (progress) progress->clearForMessage();
    printMessage(problem, style.errorCarets);
    return kExitStopped;
  }
  const int status = writer.status();
  if (status == kExitStopped) return status;
  if (problem.empty()) run.finish(problem, errorNumber);
  writer.finishProgress();
  if (!problem.empty()) {
    printMessage(problem, style.errorCarets);
    return kExitStopped;
  }
  return status;
}

}  // namespace id3sift::batch
