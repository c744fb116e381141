// RunWalk: what a run does besides its output, shared by id3sift-batch
// (batch/run.cc) and the library's scanTree (lib/tree_api.cc): the
// descriptor budget, the library index (opened, told in walk order what
// each segment asks of it, finished) and the ordered walk on its threads.
// The caller brings the PATHs and the sink that takes the segments; the
// sink sees each segment after the index has recorded it.
//
// open() sizes the budget and opens the index; false with `problem` set
// for a run that cannot start. walk() runs the walk once. finish(), after
// a walk that went to its end, deletes the index rows of files not met and
// commits; false with `problem` set. Problems are the message id3sift-batch
// prints before it exits 2; `errorNumber` is its errno where there is one
// (0 when none caused it). keepRecorded(), after a walk the sink stopped,
// commits the rows recorded and deletes none. The index takes a segment's
// changes once the sink has written it.
//
// Threads: everything on the calling thread, which is the walk's writer
// (tree/ordered_walk.h); the walk's threads are joined when walk()
// returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tree/file_scanner.h"
#include "tree/run_options.h"
#include "tree/ordered_walk.h"
#include "index/library_index.h"
#include "walk/fd_budget.h"

namespace id3sift::tree {

enum class RunEnd {
  Done,         // every PATH walked
  Stopped,      // the sink asked to stop
  IndexFailed,  // the index could not be written: `problem`
  Failed,       // a run that could not go on (too deep): `problem`
  NoThreads,    // no thread could be started for the workers: `problem`
};

class RunWalk {
 public:
  // `otherDescriptors`: descriptors the caller keeps open meanwhile (the
  // standard streams, --files-from lists).
  bool open(const RunOptions& options, int otherDescriptors, std::string& problem,
            int& errorNumber);
  // After open() failed: whether for too few file descriptors (else the
  // index could not be used).
  bool tooFewDescriptors() const { return tooFewDescriptors_; }
  index::LibraryIndex* index() { return index_.get(); }

  RunEnd walk(const OutputStyle& style, PathSource& paths, SegmentSink& sink,
              std::atomic<bool>& stopping, std::atomic<std::uint64_t>& found,
              std::string& problem, int& errorNumber);

  bool finish(std::string& problem, int& errorNumber);
  // After a walk the sink stopped: the index keeps what was recorded.
  bool keepRecorded(std::string& problem, int& errorNumber);

 private:
  const RunOptions* options_ = nullptr;
  std::optional<walk::FdBudget> budget_;
  std::unique_ptr<index::LibraryIndex> index_;
  IndexUse indexUse_;
  bool tooFewDescriptors_ = false;
};

}  // namespace id3sift::tree
