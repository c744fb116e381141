// Walker: turns each PATH into tasks, in the run's fixed order.
//
// A PATH that is a directory (symbolic links followed) is walked: its
// entries in strcmp order of their names, a subdirectory's contents at its
// place. What is taken and entered is the options' to say (names, depth,
// device; walk_options.h): by default, regular files whose names end in
// ".mp3" (any case), and no name that begins with "."; links to regular
// files are followed, links to directories only with `follow`. With
// `oneFileSystem`, a directory on another device than its PATH is left
// unread. A directory already on the current path (same device and inode)
// is a loop: reported, not entered. FIFOs, sockets and devices met in a
// walk are never opened. Any other PATH is one NamedFile task, whatever
// the options.
//
// Errors met while walking (a directory that cannot be read, a loop, a
// dangling link that would have been taken) become Error tasks at their
// place. Descriptors: one per directory on the current path, from the
// FdBudget. Memory: the sorted listing of each directory on the path.
// One thread (the walker's); the sink may block.
#pragma once

#include <string>
#include <vector>

#include "walk/dir_listing.h"
#include "walk/fd_budget.h"
#include "walk/task.h"
#include "walk/walk_options.h"

namespace id3sift::batch {

// Where the tasks go. accept() may hold tasks back to pass them on in
// runs; flush() passes on what it holds, and the walker calls it before it
// may wait (for a descriptor that queued tasks hold, or a directory read
// ahead) and when a PATH is done. Either returns false to stop the walk.
// A sink that takesPrefetches() runs Prefetch tasks on other threads.
class TaskSink {
 public:
  virtual ~TaskSink() = default;
  virtual bool accept(Task&& task) = 0;
  virtual bool flush() { return true; }
  virtual bool takesPrefetches() const { return false; }
};

// What the walk asks of a library index, and tells it. Paths are absolute
// (absolute_path.h). Walker thread.
class WalkIndex {
 public:
  virtual ~WalkIndex() = default;
  // A directory PATH whose tree is walked.
  virtual void walkRoot(const std::string& directory) = 0;
  // The rows of the files directly in `directory` (when no worker read
  // them ahead with the directory).
  virtual void rowsIn(const std::string& directory, DirectoryRows& rows) = 0;
  // The row of a file named as a PATH.
  virtual std::unique_ptr<CachedRow> rowOf(const std::string& path) = 0;
  // The walk read `directory` whole and is done with it.
  virtual void listed(const std::string& directory) = 0;
  // A directory the walk could not read: the rows below it stay.
  virtual void unreadable(const std::string& directory) = 0;
  // A row of a listed directory whose file the walk did not take.
  virtual void notMet(std::string path) = 0;
};

enum class WalkEnd {
  Done,     // the PATH is handled
  Stopped,  // the sink asked to stop
  TooDeep,  // the open-file limit is below the tree's depth (deepPath)
};

class Walker {
 public:
  // With an index, `cwd` is the working directory that makes paths
  // absolute.
  Walker(const WalkOptions& options, FdBudget& budget, TaskSink& sink, WalkIndex* index = nullptr,
         std::string cwd = {})
      : options_(std::make_shared<const WalkOptions>(options)),
        budget_(budget),
        sink_(sink),
        index_(index),
        cwd_(std::move(cwd)) {}

  WalkEnd walk(const std::string& path);
  const std::string& deepPath() const { return deepPath_; }

 private:
  struct Frame {
    std::shared_ptr<const OpenDirectory> directory;
    std::string prefix;  // the directory's path with its trailing "/"
    DirectoryListing listing;
    std::size_t next = 0;
    DirectoryRows rows;  // with an index: the rows of files not yet met
    // Subdirectories asked for ahead, by entry, in order; entries before
    // `scanned` have been considered for it.
    std::vector<std::pair<std::size_t, std::shared_ptr<DirectoryPrefetch>>> ahead;
    std::size_t scanned = 0;
  };

  WalkEnd walkTree(const std::string& path);
  // The path below the root of the innermost directory's entries.
  std::string_view below() const {
    return std::string_view(stack_.back().prefix).substr(stack_.front().prefix.size());
  }
  // Opens, checks for a loop, lists and pushes a directory; false when the
  // walk must end (`end` says why). `prefetch`, if any, may hold the read.
  bool enter(int parentFd, std::string path, bool followLink, WalkEnd& end,
             std::shared_ptr<DirectoryPrefetch> prefetch = nullptr);
  // Asks for the next subdirectories of the innermost directory ahead.
  bool prefetchAhead();
  // Gives up every read asked for ahead (their descriptors come back).
  void abandonPrefetches();
  bool emitError(std::string path, Failure failure, int errorNumber);
  bool emitFile(Frame& frame, std::size_t entry);
  void leave();

  std::shared_ptr<const WalkOptions> options_;  // shared with the reads ahead
  FdBudget& budget_;
  TaskSink& sink_;
  WalkIndex* index_;
  std::string cwd_;
  std::vector<Frame> stack_;
  std::string deepPath_;
};

}  // namespace id3sift::batch
