// Reading one directory whole for the walk: openat, fstat, the sorted
// listing (and, with an index, the rows of its files). The walker does it
// itself, or asks for it ahead of time (DirectoryPrefetch) so that a
// worker does it while the walker is still busy with the entries before:
// the system calls of a walk then run on every core, not only the
// walker's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "walk/cached_row.h"
#include "walk/dir_listing.h"
#include "walk/fd_budget.h"
#include "walk/open_directory.h"
#include "walk/walk_options.h"

namespace id3sift::batch {

class DirectoryPrefetch;

struct DirectoryRead {
  std::shared_ptr<const OpenDirectory> directory;  // null when it failed
  int errorNumber = 0;                             // why it failed
  bool otherDevice = false;                        // not read: on another device than asked for
  DirectoryListing listing;
  bool hasRows = false;  // with an index: `rows` were read
  DirectoryRows rows;
  // Its first subdirectories, read too when it was read ahead, by entry
  // index in order; `readAheadTo` is the entry after the last one looked at.
  std::vector<std::pair<std::size_t, std::shared_ptr<DirectoryPrefetch>>> children;
  std::size_t readAheadTo = 0;
};

// Reads `name` in the directory `parentFd` into `read`, with a directory
// unit already taken from `budget` (the unit goes back when the directory
// is closed, at once on failure). `absolute` names it for the index. With
// `onlyDevice`, a directory on another device is closed unread.
void readDirectory(int parentFd, const char* name, bool followLink, std::string absolute,
                   FdBudget& budget, DirectoryRead& read, const dev_t* onlyDevice = nullptr);

// A directory read asked for ahead of the walk. Thread-safe: one worker
// runs it, the walker collects it or abandons it.
class DirectoryPrefetch {
 public:
  // `options`: which subdirectories the walk enters; `below` is the
  // directory's path below the root with a trailing "/" (needed only when
  // the options' names look at paths), `depth` its depth; `absolute` names
  // it for the index (empty without one).
  DirectoryPrefetch(std::shared_ptr<const OpenDirectory> parent, std::string name,
                    std::shared_ptr<const WalkOptions> options, std::string below,
                    std::size_t depth, std::string absolute)
      : parent_(std::move(parent)),
        name_(std::move(name)),
        options_(std::move(options)),
        below_(std::move(below)),
        depth_(depth),
        absolute_(std::move(absolute)) {}

  // Worker: reads the directory unless the walker has claimed or abandoned
  // it, and then its first `children` subdirectories as well, so that the
  // walker finds them read when it gets there; never waits for a
  // descriptor (without a free one it leaves the reads to the walker).
  // `reader`, if any, gives the index's rows.
  void run(FdBudget& budget, RowSource* reader, std::size_t children) EXCLUDES(mutex_);

  // Walker: the read, waiting while a worker is at it; false when no worker
  // did it (not yet started, or no descriptor was free), and then no
  // worker will: the walker reads it itself.
  bool collect(DirectoryRead& read) EXCLUDES(mutex_);

  // Walker: gives up the read; its descriptor goes back once nobody holds
  // the read any more.
  void abandon() EXCLUDES(mutex_);

 private:
  enum class State { Pending, Running, Done, Declined, Claimed };

  const std::shared_ptr<const OpenDirectory> parent_;
  const std::string name_;
  const std::shared_ptr<const WalkOptions> options_;
  const std::string below_;
  const std::size_t depth_;
  const std::string absolute_;
  Mutex mutex_;
  CondVar finished_;
  State state_ GUARDED_BY(mutex_) = State::Pending;
  DirectoryRead read_ GUARDED_BY(mutex_);
};

}  // namespace id3sift::batch
