#include "tree/run_walk.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace id3sift::tree {

using index::IndexMode;
using index::IndexSession;
using index::LibraryIndex;
using index::indexDescriptors;
using index::openLibraryIndex;
using walk::FdBudget;
using walk::WalkOptions;

namespace {

// Records what each segment asks of the index, then hands it on. The first
// failed write of the index stops the walk.
class IndexRecorder final : public SegmentSink {
 public:
  IndexRecorder(IndexSession& index, SegmentSink& sink) : index_(index), sink_(sink) {}

  bool write(Segment& segment) override {
    if (!record(segment)) {
      failed_ = true;
      return false;
    }
    return sink_.write(segment);
  }
  bool idle() override { return sink_.idle(); }
  bool failed() const { return failed_; }

 private:
  bool record(Segment& segment) {
    if (!segment.walkRoot.empty()) index_.walkRoot(segment.walkRoot);
    if (!segment.listed.empty()) index_.listed(segment.listed);
    if (!segment.unreadable.empty()) index_.unreadable(segment.unreadable);
    return !index_.failed();
  }


  IndexSession& index_;
  SegmentSink& sink_;
  bool failed_ = false;
};

}  // namespace

bool RunWalk::open(const RunOptions& options, int otherDescriptors, std::string& problem) {
  options_ = &options;
  // The writer's thread scans too, besides the workers. Workers borrow an
  // index connection (three descriptors) only for each read of rows, but
  // on an unchanged tree that is about half their work: up to 8 (more
  // gain little, and each costs memory).
  const int scanners = options.jobs == 1 ? 1 : options.jobs + 1;
  const int indexReaders = options.indexPath.empty() ? 0 : std::min(options.jobs, 8);
  int directoryUnits = 0, fileUnits = 0;
  if (!FdBudget::sizeFor(scanners,
                         otherDescriptors +
                             (options.indexPath.empty() ? 0 : indexDescriptors(indexReaders)),
                         directoryUnits, fileUnits)) {
    problem = "too few file descriptors left to work with (see ulimit -n)";
    tooFewDescriptors_ = true;
    return false;
  }
  budget_.emplace(directoryUnits, fileUnits, scanners);

  if (!options.indexPath.empty()) {
    std::string cwd(PATH_MAX, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) {
        problem = "cannot use an index: the working directory: " + errorText(errno);
        return false;
      }
      cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    LibraryIndex opened;
    if (!openLibraryIndex(options.indexPath, indexReaders, opened, problem)) return false;
    index_.emplace(std::move(opened), options.indexPath,
                   options.mode == Mode::Parse ? IndexMode::Parse : IndexMode::Report);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    indexUse_ = {true, cwd, {static_cast<std::int64_t>(now.tv_sec) - 1, now.tv_nsec}, &*index_};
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
  const WalkEnd end = runOrderedWalk(setup, *budget_, paths,
                                     recorder ? static_cast<SegmentSink&>(*recorder) : sink,
                                     found, deepPath);
  if (recorder && recorder->failed()) {
    problem = index_->problem();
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
  }
  return RunEnd::Done;
}

bool RunWalk::finish(std::string& problem) {
  if (!index_) return true;
  // A failed finish, or a failed lookup during the walk.
  if (!index_->finish() || !index_->problem().empty()) {
    problem = index_->problem();
    return false;
  }
  return true;
}

bool RunWalk::keepRecorded(std::string& problem) {
  if (!index_ || index_->keepRecorded()) return true;
  problem = index_->problem();
  return false;
}

}  // namespace id3sift::tree
