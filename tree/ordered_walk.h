// OrderedWalk: the run's walk over every PATH, on all its threads, with
// the output in walk order.
//
// The unit of work is an item: a PATH, a directory to read, or a run of
// (as a rule) at most kPieceFiles files of one directory. A worker takes
// an item, does it and leaves its output as one Segment. Reading a
// directory (open, list, sort, and with an index its rows) makes its runs
// of files and its subdirectories its children, in order; the reader does the first run
// itself, into the directory's own segment, and hands the others to the
// workers, so a large directory is worked on by many threads and a small
// one is one item. The writer (the thread that calls run()) puts the
// segments out depth first, which is the walk's order whatever order they
// were done in, and does the item it needs next itself when no worker has
// taken it (and other items while a worker has): with no workers (-j1) it
// does everything, a plain depth-first walk.
//
// Memory: the segments done but not yet written are bounded: past
// heldBytes (most reports are under 1 KiB, the largest some 17 KiB) workers
// take no new item, and past twice that they stop inside the one they are
// at, all but the one the writer waits for, which goes on; they go on once
// the writer is below half of it. The writer's thread, which does the item
// it waits for (and others while a worker has that one), never waits for
// memory. While it finds no directory unit free it does the queued items
// itself and lets held workers go on, as only their runs can give units
// back: then the bound gives way. A directory's listing is held while its
// files are worked on.
// Descriptors (FdBudget): a directory unit for each open directory, held
// while runs of its files or subdirectories not yet opened remain; file
// units while a file is read. Workers open a directory only while more
// than half the directory units are free, so the writer can always go
// deeper; the walk ends as TooDeep when the writer needs a unit that
// nothing can give back (the path holds them all).
//
// Threads: run() on the writer's thread, which starts and joins
// `workers` threads and, with workers, one that reads the PATHs ahead
// (the path source's only caller then; else the writer's). The sink is
// called from the writer's thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "tree/file_scanner.h"
#include "tree/segment.h"
#include "index/library_index.h"
#include "walk/fd_budget.h"
#include "walk/walk_options.h"
#include "walk/walk_rules.h"

namespace id3sift::tree {

// Where the segments go, in walk order. write() returns false to stop the
// walk; idle() is called while the writer waits for a segment (about ten
// times a second), to hand over what is buffered, and may stop it too.
class SegmentSink {
 public:
  virtual ~SegmentSink() = default;
  virtual bool write(Segment& segment) = 0;
  virtual bool idle() { return true; }
};

// The PATHs in order. TooLong: `path` is the start of an entry too long
// to take (an error at its place).
class PathSource {
 public:
  virtual ~PathSource() = default;
  enum class Next { Path, TooLong, End };
  virtual Next next(std::string& path) = 0;
};

struct WalkSetup {
  walk::WalkOptions options;
  int workers = 0;  // threads besides the writer's
  OutputStyle style;
  IndexUse indexUse;
  index::LibraryIndex* index = nullptr;
  // Output held for the writer beyond which workers wait.
  std::size_t heldBytes = 4 << 20;
  // Set when the walk ends, early or not (a --files-from list stops
  // reading then), when not null.
  std::atomic<bool>* stopping = nullptr;
  // Tests: called by a worker before each item it takes; the most output
  // held at once, when not null.
  std::function<void()> beforeItem;
  std::atomic<std::size_t>* peakHeld = nullptr;
  // Tests: called by the writer each time it finds no directory unit free.
  std::function<void()> afterUnitMissed;
};

enum class WalkEnd {
  Done,     // every PATH is handled
  Stopped,  // the sink asked to stop
  TooDeep,  // the open-file limit is below the tree's depth (deepPath)
  NoThreads,  // a worker could not be started (threadError): nothing walked
};

// A run of files is at most this many entries of a listing: enough that
// a worker is handed work about once per directory, few enough that a
// large directory keeps every worker busy. A directory is cut into at
// most kMostRuns runs, longer ones past 262,144 files, so that the runs
// of one of millions of files cost little beside its listing.
inline constexpr std::uint32_t kPieceFiles = 64;
inline constexpr std::uint32_t kMostRuns = 4096;

// Walks every PATH of `paths` into `sink`. `found` counts the files met so
// far (for the status line); `deepPath` names the directory that could not
// be opened on TooDeep; `threadError` is the errno of NoThreads. Every
// thread it starts is joined before it returns or lets an exception of the
// sink through.
WalkEnd runOrderedWalk(const WalkSetup& setup, walk::FdBudget& budget, PathSource& paths,
                       SegmentSink& sink, std::atomic<std::uint64_t>& found,
                       std::string& deepPath, int& threadError);

}  // namespace id3sift::tree
