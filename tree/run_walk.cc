#include "tree/run_walk.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace id3sift::tree {

using index::IndexMode;
using index::LibraryIndex;
using index::indexDescriptors;
using walk::FdBudget;
using walk::WalkOptions;

namespace {

// Hands each segment on, then gives the index what it asks: the walk's
// directories and the segment's changes, so that no row is written for
// output that was not. The first failed write of the index stops the walk.
class IndexRecorder final : public SegmentSink {
 public:
  IndexRecorder(LibraryIndex& index, SegmentSink& sink) : index_(index), sink_(sink) {}

  bool write(Segment& segment) override {
    if (!sink_.write(segment)) return false;
    if (!segment.walkRoot.empty()) index_.walkRoot(segment.walkRoot);
    if (!segment.listed.empty()) index_.listed(segment.listed);
    if (!segment.unreadable.empty()) index_.unreadable(segment.unreadable);
    for (index::Change& change : segment.changes) {
      if (change.kind != index::Change::Kind::None && !index_.submit(std::move(change))) {
        failed_ = true;
        return false;
      }
    }
    segment.changes.clear();
    return true;
  }
  bool idle() override { return sink_.idle(); }
  bool failed() const { return failed_; }

 private:
  LibraryIndex& index_;
  SegmentSink& sink_;
  bool failed_ = false;
};

}  // namespace

bool RunWalk::open(const RunOptions& options, int otherDescriptors, std::string& problem,
                   int& errorNumber) {
  options_ = &options;
  // The writer's thread scans too, besides the workers. Workers borrow an
  // index connection (three descriptors) only for each read of rows: up
  // to 8 of them (more gain little), fewer when the open-file limit is
  // low, down to one, so that a run that can walk without an index can
  // walk with one while six descriptors are left for it (the writer's
  // connection and one reader's).
  const int scanners = options.jobs == 1 ? 1 : options.jobs + 1;
  int indexReaders = options.indexPath.empty() ? 0 : std::min(options.jobs, 8);
  int directoryUnits = 0, fileUnits = 0;
  const auto fits = [&](int readers) {
    return FdBudget::sizeFor(scanners,
                             otherDescriptors + (readers == 0 ? 0 : indexDescriptors(readers)),
                             directoryUnits, fileUnits);
  };
  // Readers give way before the walk's own directory units fall below 16.
  while (indexReaders > 1 && !(fits(indexReaders) && directoryUnits >= 16)) --indexReaders;
  if (!fits(indexReaders)) {
    problem = "too few file descriptors left to work with (see ulimit -n)";
    tooFewDescriptors_ = true;
    errorNumber = EMFILE;
    return false;
  }
  budget_.emplace(directoryUnits, fileUnits, scanners);

  if (!options.indexPath.empty()) {
    std::string cwd(PATH_MAX, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) {
        errorNumber = errno;
        problem = "cannot use an index: the working directory: " + errorText(errno);
        return false;
      }
      cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    index::IndexProblem why;
    index_ = LibraryIndex::open(options.indexPath, indexReaders,
                                options.mode == Mode::Parse ? IndexMode::Parse : IndexMode::Report, why);
    if (!index_) {
      problem = why.message;
      errorNumber = why.errorNumber;
      return false;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    indexUse_ = {true, cwd, {static_cast<std::int64_t>(now.tv_sec) - 1, now.tv_nsec}, index_.get()};
  }
  return true;
}

RunEnd RunWalk::walk(const OutputStyle& style, PathSource& paths, SegmentSink& sink,
                     std::atomic<bool>& stopping, std::atomic<std::uint64_t>& found,
                     std::string& problem, int& errorNumber) {
  const RunOptions& options = *options_;
  WalkOptions walkOptions;
  walkOptions.hidden = options.hidden;
  walkOptions.allFiles = options.allFiles;
  walkOptions.follow = options.follow;
  walkOptions.oneFileSystem = options.oneFileSystem;
  if (options.maxDepth >= 0) walkOptions.maxDepth = static_cast<std::size_t>(options.maxDepth);
  for (const std::string& extension : options.extensions) walkOptions.names.addExtension(extension);
  for (const std::string& glob : options.excludes) walkOptions.names.addExclude(glob);

  WalkSetup setup;
  setup.options = walkOptions;
  setup.workers = options.jobs == 1 ? 0 : options.jobs;
  setup.style = style;
  setup.indexUse = indexUse_;
  setup.index = index();
  setup.stopping = &stopping;
  std::optional<IndexRecorder> recorder;
  if (index_) recorder.emplace(*index_, sink);
  std::string deepPath;
  int threadError = 0;
  const WalkEnd end = runOrderedWalk(setup, *budget_, paths,
                                     recorder ? static_cast<SegmentSink&>(*recorder) : sink,
                                     found, deepPath, threadError);
  if (recorder && recorder->failed()) {
    const index::IndexProblem why = index_->problem();
    problem = why.message;
    errorNumber = why.errorNumber;
    return RunEnd::IndexFailed;
  }
  switch (end) {
    case WalkEnd::Done: break;
    case WalkEnd::Stopped: return RunEnd::Stopped;
    case WalkEnd::TooDeep:
      errorNumber = EMFILE;
      problem = deepPath + ": " + errorText(EMFILE) +
                " (the tree is deeper than the open-file limit allows; see ulimit -n)";
      return RunEnd::Failed;
    case WalkEnd::NoThreads:
      errorNumber = threadError;
      problem = "cannot start " + std::to_string(setup.workers) + " threads: " +
                errorText(threadError) + " (see ulimit -u, or use fewer jobs with -j)";
      return RunEnd::NoThreads;
  }
  return RunEnd::Done;
}

bool RunWalk::finish(std::string& problem, int& errorNumber) {
  if (!index_) return true;
  // A failed finish, or a failed lookup during the walk.
  if (index_->finish() && index_->problem().message.empty()) return true;
  const index::IndexProblem why = index_->problem();
  problem = why.message;
  errorNumber = why.errorNumber;
  return false;
}

bool RunWalk::keepRecorded(std::string& problem, int& errorNumber) {
  if (!index_ || index_->keepRecorded()) return true;
  const index::IndexProblem why = index_->problem();
  problem = why.message;
  errorNumber = why.errorNumber;
  return false;
}

}  // namespace id3sift::tree
