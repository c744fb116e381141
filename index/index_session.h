// IndexSession: one run's use of the library index.
//
// Workers look a directory's files up through cursors (RowSource), one
// per run of files, each over its own range of names, so that every row of
// the directory falls in one cursor's range; a cursor reads a chunk at a
// time through one of the session's readers, borrowed for that read
// only, so no worker holds a connection while it opens files. The rows a
// cursor passes over are of files no longer there (or no longer taken) and
// go to the IndexSink to be forgotten; new scans and failed ones go there
// too (record()), and its thread writes them. finish() then deletes the
// rows of the directories under the walked roots that the walk did not
// list (keeping those below directories it could not read) and commits; it
// costs a lookup per directory with rows under the roots, whatever the
// number of roots.
//
// Threads: the WalkIndex calls from the writer thread only, the RowSource
// calls and record() from any thread, finish() and problem() after all of
// them are done. A problem, once found, is fatal to the run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/mutex.h"
#include "index/index_sink.h"
#include "index/library_index.h"
#include "walk/cached_row.h"
#include "walk/walk_index.h"

namespace id3sift::index {

class IndexSession final : public walk::WalkIndex, public walk::RowSource, private ChunkSource {
 public:
  IndexSession(LibraryIndex index, std::string indexPath, IndexMode mode = IndexMode::Report);
  ~IndexSession() override;

  // WalkIndex (writer thread).
  void walkRoot(const std::string& directory) override { roots_.push_back(directory); }
  void listed(const std::string& directory) override { listed_.insert(directory); }
  void unreadable(const std::string& directory) override { unreadable_.insert(directory); }

  // RowSource (any thread).
  std::unique_ptr<walk::RowCursor> cursorFor(const std::string& directory, std::string_view from,
                                       std::string_view before) override;
  std::unique_ptr<walk::CachedRow> rowOf(const std::string& path) override;

  // Any thread: hands `row` to the sink to store, or (`forget`) to delete
  // its row; false once the index cannot be written.
  bool record(std::unique_ptr<IndexRow> row, bool forget);
  // Whether a write has failed (the run then stops).
  bool failed() { return sink_->failed(); }

  // After the walk and the writing, on a run that went to its end.
  bool finish();
  // After a walk stopped early: writes what the sink still holds, stops its
  // thread (which shares the writer's connection) and commits, deleting no
  // row of a file the walk did not meet.
  bool keepRecorded() { return sink_->close() && index_.writer.commit(); }

  // A message naming the index file, when something went wrong.
  std::string problem() const;

 private:
  friend class SessionCursor;
  // ChunkSource: a read through a borrowed reader.
  bool readChunk(IndexMode mode, std::string_view directory, std::string_view from,
                 std::string_view before, RowChunk& chunk, bool& more) override;
  IndexReader* borrow() EXCLUDES(mutex_);
  void giveBack(IndexReader* reader) EXCLUDES(mutex_);

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  using PathSet = std::unordered_set<std::string, Hash, std::equal_to<>>;
  // Whether `directory` is, or lies below, one the walk could not read.
  bool belowUnreadable(std::string_view directory) const;
  // Where finish() is in the index's directories: `directory`, the first
  // not yet looked at, when `found`; nothing looked up yet unless `known`.
  struct Position {
    std::string directory;
    bool found = false;
    bool known = false;
  };
  // Forgets the rows of the directories within `root` that were not
  // listed, going on from `at` (roots come in order, none within another).
  bool forgetUnlisted(const std::string& root, Position& at);

  LibraryIndex index_;
  std::string indexPath_;
  IndexMode mode_;
  std::optional<IndexSink> sink_;
  // Writer thread.
  std::vector<std::string> roots_;
  PathSet listed_;
  PathSet unreadable_;
  // Readers, lent for one read at a time.
  base::Mutex mutex_;
  base::CondVar readerFreed_;
  std::vector<IndexReader*> freeReaders_ GUARDED_BY(mutex_);
};

}  // namespace id3sift::index
