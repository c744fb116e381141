#include "batch/run.h"

#include <fcntl.h>
#include <pthread.h>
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
#include <thread>
#include <vector>

#include "batch/file_scanner.h"
#include "batch/progress_line.h"
#include "batch/work_queue.h"
#include "index/index_session.h"
#include "io/fd_output.h"
#include "walk/fd_budget.h"
#include "walk/path_list.h"
#include "walk/walker.h"

namespace id3sift::batch {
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

// Writes results in order: reports to standard output, error lines to
// standard error, the status line around them. The first failed write to
// standard output ends the run.
class ResultWriter {
 public:
  ResultWriter(const OutputStyle& style, std::optional<ProgressLine>& progress,
               const std::atomic<std::uint64_t>& found, IndexSession* index)
      : out_(STDOUT_FILENO, false), style_(style), progress_(progress), found_(found),
        index_(index) {}

  // False once standard output or the index has failed.
  bool write(const Result& result) {
    if (index_ != nullptr && !index_->record(result.row.get(), result.forget)) {
      indexFailed_ = true;
      return false;
    }
    if (result.scanned) ++counts_.scanned;
    if (result.failed) ++counts_.errors;
    out_.write(result.out);
    if (!result.err.empty()) {
      // Keep both streams in order for a reader of both (2>&1).
      if (!flush()) return false;
      if (progress_) progress_->clearForMessage();
      writeAll(STDERR_FILENO, result.err);
    } else if (out_.buffered() >= kOutputChunk && !flush()) {
      return false;
    }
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
    if (indexFailed_) {
      if (progress_) progress_->clearForMessage();
      printMessage(index_->problem(), style_.errorCarets);
      return kExitStopped;
    }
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
  OutputStyle style_;
  std::optional<ProgressLine>& progress_;
  const std::atomic<std::uint64_t>& found_;
  IndexSession* index_;
  bool indexFailed_ = false;
  ProgressCounts counts_;
};

// The walk over every input path, into `sink` (the walker's); the fatal
// problem that ended it early, if any, goes into `problem`.
void walkAll(PathFeed& feed, Walker& walker, TaskSink& sink, std::string& problem) {
  std::string path;
  for (;;) {
    const PathFeed::Next next = feed.next(path, problem);
    if (next == PathFeed::Next::TooLong) {
      // As a path the system would refuse, at its place in the order.
      Task task;
      task.kind = TaskKind::Error;
      task.path = std::move(path);
      task.failure = Failure::OpenFile;
      task.errorNumber = ENAMETOOLONG;
      if (!sink.accept(std::move(task)) || !sink.flush()) return;
      continue;
    }
    if (next != PathFeed::Next::Path) return;
    const WalkEnd end = walker.walk(path);
    if (end == WalkEnd::Stopped) return;
    if (end == WalkEnd::TooDeep) {
      problem = walker.deepPath() + ": " + errorText(EMFILE) +
                " (the tree is deeper than the open-file limit allows; see ulimit -n)";
      return;
    }
  }
}

// jobs == 1: each task is scanned and written as soon as the walk meets it.
class InlineSink final : public TaskSink {
 public:
  InlineSink(FileScanner& scanner, IndexReader* reader, ResultWriter& writer,
             std::atomic<std::uint64_t>& found)
      : scanner_(scanner), reader_(reader), writer_(writer), found_(found) {}
  bool accept(Task&& task) override {
    if (task.kind != TaskKind::Error) found_.fetch_add(1, std::memory_order_relaxed);
    return writer_.write(scanner_.process(task, reader_));
  }

 private:
  FileScanner& scanner_;
  IndexReader* reader_;
  ResultWriter& writer_;
  std::atomic<std::uint64_t>& found_;
};

// jobs > 1: tasks go to the queue in runs (mostly a directory's files).
class QueueSink final : public TaskSink {
 public:
  QueueSink(WorkQueue& queue, std::atomic<std::uint64_t>& found) : queue_(queue), found_(found) {}
  bool accept(Task&& task) override {
    if (task.kind == TaskKind::WalkedFile || task.kind == TaskKind::NamedFile)
      found_.fetch_add(1, std::memory_order_relaxed);
    held_.push_back(std::move(task));
    return held_.size() < kLongestRun || flush();
  }
  bool flush() override { return held_.empty() || queue_.push(held_); }
  bool takesPrefetches() const override { return true; }

 private:
  static constexpr std::size_t kLongestRun = 64;
  WorkQueue& queue_;
  std::atomic<std::uint64_t>& found_;
  std::vector<Task> held_;
};

}  // namespace

int runBatch(const BatchOptions& options) {
  OutputStyle style;
  style.format = options.format;
  style.mode = options.mode;
  style.carets = ::isatty(STDOUT_FILENO) == 1;
  style.errorCarets = ::isatty(STDERR_FILENO) == 1;

  PathFeed feed;
  std::string problem;
  // Set when the run ends early, so that a walker reading an endless list
  // stops.
  std::atomic<bool> stopping{false};
  if (!feed.open(options, stopping, problem)) {
    printMessage(problem, style.errorCarets);
    return kExitStopped;
  }
  // Workers share at most this many index connections, three descriptors
  // each.
  const int indexReaders = options.indexPath.empty() ? 0 : std::min(options.jobs, 16);
  int directoryUnits = 0, fileUnits = 0;
  if (!FdBudget::sizeFor(options.jobs,
                         static_cast<int>(options.filesFrom.size()) + 4 +
                             (options.indexPath.empty() ? 0 : indexDescriptors(indexReaders)),
                         directoryUnits, fileUnits)) {
    printMessage("too few file descriptors left to work with (see ulimit -n)", false);
    return kExitStopped;
  }
  FdBudget budget(directoryUnits, fileUnits, options.jobs);

  IndexUse indexUse;
  std::optional<IndexSession> index;
  if (!options.indexPath.empty()) {
    std::string cwd(PATH_MAX, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) {
        printMessage("cannot use an index: the working directory: " + errorText(errno), false);
        return kExitStopped;
      }
      cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    LibraryIndex opened;
    if (!openLibraryIndex(options.indexPath, indexReaders, opened, problem)) {
      printMessage(problem, style.errorCarets);
      return kExitStopped;
    }
    index.emplace(std::move(opened), options.indexPath);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    indexUse = {true, cwd, nanoseconds(now) - 1000000000};
  }
  IndexSession* session = index ? &*index : nullptr;

  std::optional<ProgressLine> progress;
  const bool stderrIsTerminal = style.errorCarets;
  if (options.progress == ProgressMode::On ||
      (options.progress == ProgressMode::Auto && stderrIsTerminal && !style.carets)) {
    progress.emplace(STDERR_FILENO, stderrIsTerminal);
  }
  std::atomic<std::uint64_t> found{0};
  ResultWriter writer(style, progress, found, session);
  WalkOptions walkOptions;
  walkOptions.hidden = options.hidden;
  walkOptions.allFiles = options.allFiles;
  walkOptions.follow = options.follow;
  walkOptions.oneFileSystem = options.oneFileSystem;
  if (options.maxDepth >= 0) walkOptions.maxDepth = static_cast<std::size_t>(options.maxDepth);
  for (const std::string& extension : options.extensions) walkOptions.names.addExtension(extension);
  for (const std::string& glob : options.excludes) walkOptions.names.addExclude(glob);

  if (options.jobs == 1) {
    FileScanner scanner(style, budget, indexUse);
    BorrowedReader reader(session);
    InlineSink sink(scanner, reader.get(), writer, found);
    Walker walker(walkOptions, budget, sink, session, indexUse.cwd);
    walkAll(feed, walker, sink, problem);
  } else {
    // Room for every worker to hold a few runs while the writer waits for
    // the oldest: a few dozen files per thread, some hundred KiB in all.
    const std::size_t capacity =
        std::clamp<std::size_t>(48 * static_cast<std::size_t>(options.jobs), 256, 16384);
    WorkQueue queue(capacity);
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(options.jobs));
    for (int k = 0; k < options.jobs; ++k) {
      workers.emplace_back([&queue, &style, &budget, &indexUse, session] {
        ::pthread_setname_np(::pthread_self(), "id3sift-scan");
        FileScanner scanner(style, budget, indexUse);
        std::vector<Task> tasks;
        std::vector<Result> results;
        std::uint64_t first = 0;
        while (queue.take(tasks, first)) {
          BorrowedReader reader(session);
          for (Task& task : tasks) results.push_back(scanner.process(task, reader.get()));
          queue.finish(first, results);
        }
      });
    }
    std::thread walkerThread([&] {
      ::pthread_setname_np(::pthread_self(), "id3sift-walk");
      QueueSink sink(queue, found);
      Walker walker(walkOptions, budget, sink, session, indexUse.cwd);
      walkAll(feed, walker, sink, problem);
      queue.close();
    });
    std::vector<Result> results;
    bool writing = true;
    while (writing) {
      const WorkQueue::Next next = queue.next(results, std::chrono::milliseconds(100));
      if (next == WorkQueue::Next::Done) break;
      if (next == WorkQueue::Next::Waiting) {
        // Nothing ready: hand over what is buffered, so a slow walk still
        // shows its reports as they come, and keep the status line alive.
        if (!writer.flush()) break;
        if (progress) writer.showProgress();
        continue;
      }
      for (const Result& result : results) {
        if (!writer.write(result)) {
          writing = false;
          break;
        }
      }
    }
    stopping = true;
    queue.cancel();
    budget.cancel();
    walkerThread.join();
    for (std::thread& worker : workers) worker.join();
  }

  writer.flush();
  const int status = writer.status();
  if (status == kExitStopped) return status;
  if (problem.empty() && index && !index->finish()) problem = index->problem();
  if (problem.empty() && index) problem = index->problem();  // a failed lookup
  writer.finishProgress();
  if (!problem.empty()) {
    printMessage(problem, style.errorCarets);
    return kExitStopped;
  }
  return status;
}

}  // namespace id3sift::batch
