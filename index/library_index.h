// The library index: an SQLite database that keeps each file's finished
// output, so that a later run prints an unchanged file without opening it.
// index/README.md tells the design (schema, read path, write path, what a
// crash leaves); in short:
//
// LibraryIndex is one run's use of the file: open() creates or checks it
// (a file that is not an id3sift index, a damaged one, or one of a newer
// version is refused and left as it was; an older one is rebuilt; a
// location that cannot be written is refused before anything is read),
// then lends read connections to the workers, one read at a time, and
// owns the one writing connection and the thread that applies the run's
// changes in bounded transactions, in the order they are submitted.
// RunRows is a run of one directory's files as the walk does it: it reads
// the rows that hold the run's names a few at a time (bounded memory, each
// row whole from one snapshot), serves each file's entry, and builds the
// rows that replace them from the entries kept and the new scans. Its
// Change is submitted once the run's output is written.
//
// Threads: read calls (RunRows, entryOf, noteDamaged) from any thread;
// walkRoot/listed/unreadable/submit from the walk's writer only, in walk
// order; finish() or keepRecorded() once, after the walk. A problem, once
// met, is fatal to the run: problem() says it, with its errno.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "index/index_row.h"

struct sqlite3;
struct sqlite3_stmt;

namespace id3sift::index {

class FreshFile;

inline constexpr int kIndexVersion = 4;                 // PRAGMA user_version
inline constexpr int kIndexApplicationId = 0x69643362;  // "id3b"
inline constexpr int kRowsPerTransaction = 512;         // rows changed, at most

// Descriptors the index takes with `readers` read connections: the
// database, its WAL and its shared memory for each connection, and the
// writer's.
inline int indexDescriptors(int readers) { return 3 * (readers + 1); }

struct IndexProblem {
  std::string message;  // names the index file
  int errorNumber = 0;  // the errno that caused it, or 0
};

// A named file's entry and the bytes it views.
struct HeldEntry {
  std::string bytes;
  FileEntry entry;
};

class LibraryIndex {
 public:
  // Null with `problem` set when the index cannot be used.
  static std::unique_ptr<LibraryIndex> open(const std::string& path, int readers, IndexMode mode,
                                            IndexProblem& problem);
  ~LibraryIndex();
  LibraryIndex(const LibraryIndex&) = delete;
  LibraryIndex& operator=(const LibraryIndex&) = delete;

  IndexMode mode() const { return mode_; }
  const std::string& path() const { return path_; }

  // Rows as read: views into `bytes`.
  struct StoredRow {
    std::string_view first, entries, files;
    std::uint64_t sum = 0;
  };
  // The row of `directory` with the greatest first name at or before
  // `name` (none: rows empty); or (`after`) up to a chunk of the rows
  // whose first name comes after `name` and before `before` (empty: no
  // bound), in order, `more` telling whether more may follow. False on
  // an error (problem() says it).
  bool readAtOrBefore(std::string_view directory, std::string_view name, std::string& bytes,
                      std::vector<StoredRow>& rows);
  bool readAfter(std::string_view directory, std::string_view name, std::string_view before,
                 std::string& bytes, std::vector<StoredRow>& rows, bool& more);
  // The device that the files of `directory`'s rows were on (those of
  // the directory itself, else those of the first directory below it
  // with rows); false when there are none, or none of the first few can
  // be read whole.
  bool deviceOfRows(std::string_view directory, std::int64_t& device);
  // The directories with rows at or below `root`, in byte order, into
  // `out`; false on an error (problem() says it).
  bool directoriesBelow(std::string_view root, std::vector<std::string>& out);
  // The entry of the file at index path `path`, or null.
  std::unique_ptr<HeldEntry> entryOf(const std::string& path);
  // The line for standard error about the damaged row of `directory` at
  // `first`, the first time a run meets it; "" after.
  std::string noteDamaged(std::string_view directory, std::string_view first);

  // The walk's writer, in walk order.
  void walkRoot(const std::string& directory) { roots_.push_back(directory); }
  void listed(const std::string& directory) { listed_.insert(directory); }
  void unreadable(const std::string& directory) { unreadable_.insert(directory); }
  // Queues `change` for the writing thread (waiting while the queue is
  // full); false once a write has failed.
  bool submit(Change change);
  bool failed();

  // After a walk that went to its end: writes what is queued, deletes the
  // rows of the directories under the walked roots that the walk did not
  // list (keeping those below directories it could not read) and commits.
  bool finish();
  // After a walk stopped early: writes what is queued and commits,
  // deleting nothing else.
  bool keepRecorded();

  IndexProblem problem() const;

 private:
  struct Reader;
  struct Writer;
  LibraryIndex(std::string path, IndexMode mode);
  std::unique_ptr<Reader> openReader(std::string& problem, int& error);
  Reader* borrow();
  void giveBack(Reader* reader);
  void writeLoop();
  bool closeQueue();
  bool apply(Change& change);
  bool belowUnreadable(std::string_view directory) const;
  bool forgetUnlisted();
  void readFailed(Reader& reader);
  bool publishFresh(bool goOn);
  bool reopenInPlace();

  std::string path_;
  IndexMode mode_;
  // A new index, built under a name of its own (fresh_file.h): it has no
  // rows to read, no readers, and is put in place at the end of the run.
  // Until it is put in place: by the writing thread, after some time,
  // or at the end of the run.
  std::unique_ptr<FreshFile> fresh_;
  bool newIndex_ = false;  // no rows to read: none before this run
  bool madeMeanwhile_ = false;  // PATH is another run's, not made yet: nothing written
  std::chrono::steady_clock::time_point putInPlaceBy_;
  // Microseconds waited for other runs, by all connections (SQLite's
  // busy handler): a run gives up when they would pass a minute.
  std::atomic<std::int64_t> waited_{0};
  std::unique_ptr<Writer> writer_;
  std::vector<std::unique_ptr<Reader>> readers_;

  mutable std::mutex mutex_;  // the readers, the damaged rows, read problems
  std::condition_variable readerFreed_;
  std::vector<Reader*> free_;
  int readersWanted_ = 1, readersMade_ = 0;
  std::set<std::pair<std::string, std::string>> damaged_;
  IndexProblem readProblem_;

  // The writing thread and its queue.
  std::mutex queueMutex_;
  std::condition_variable changesCame_, roomMade_;
  std::vector<Change> queue_;
  std::size_t queuedBytes_ = 0;
  bool closing_ = false;
  bool writeFailed_ = false;
  std::thread thread_;

  // The walk's writer.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using PathSet = std::unordered_set<std::string, Hash, std::equal_to<>>;
  std::vector<std::string> roots_;
  PathSet listed_;
  PathSet unreadable_;
};

// One run of a directory's files: the rows that hold the names in
// [from, before), read as the names are asked, and the rows that replace
// them. One thread at a time.
class RunRows {
 public:
  RunRows(LibraryIndex& index, std::string directory, std::string from, std::string before)
      : index_(index), directory_(std::move(directory)), from_(std::move(from)),
        before_(std::move(before)) {}

  // The entry named `name`, or null (none, damaged, or a read error).
  // Names are asked in increasing memcmp order, each once; the view is
  // good until the next call. An entry found and then neither kept nor
  // replaced by add() (its file unreadable now, or no longer a regular
  // file) leaves the rows: they change.
  const FileEntry* find(std::string_view name);
  // The file goes into the new rows: as its entry was, or as scanned.
  // While nothing differs from the rows read, an entry kept is only noted
  // (no bytes copied): an unchanged run builds no rows.
  void keep(const FileEntry& entry);
  // The same for a file that was scanned (its entry made anew).
  void add(const FileEntry& entry) {
    found_ = false;
    markChanged();
    append(entry);
  }
  // Called with each entry of the run's names that is not asked for (its
  // file gone), in name order, as find() passes it or drain() meets it;
  // the view is good during the call.
  void onGone(std::function<void(const FileEntry&)> gone) { gone_ = std::move(gone); }
  // Meets the entries not asked for yet (all of them when none was).
  void drain();
  // Lines for standard error about damaged rows met since the last call.
  std::vector<std::string> takeDamaged() { return std::move(damaged_); }
  // The change that puts the new rows in place of the old ones; none
  // (Kind::None) when they would be the same rows. With onGone set, it
  // drains first.
  Change finish();

 private:
  bool load();
  // The new rows differ from the old: the entries noted so far go in.
  void markChanged();
  void append(const FileEntry& entry);
  LibraryIndex& index_;
  std::string directory_, from_, before_;
  std::string bytes_;
  std::vector<LibraryIndex::StoredRow> rows_;
  std::vector<FileEntry> entries_;
  std::vector<FileEntry> rowEntries_;
  std::size_t next_ = 0;
  std::string after_;  // rows after this first name are next
  bool started_ = false, more_ = true;
  std::vector<RowBytes> built_;
  RowBytes current_;
  std::vector<std::string> damaged_;
  // Whether the new rows differ from the old: an entry new, passed over,
  // or damaged. Until then the entries kept are noted in pending_ (views
  // of the rows in bytes_); when rows are read past them, those rows are
  // an unchanged prefix (prefixKept_) that stays in place, and a change
  // replaces only the rows from keptBefore_ (empty: past the old rows).
  bool changed_ = false;
  // An entry find() gave that is not kept yet.
  bool found_ = false;
  std::vector<FileEntry> pending_;
  bool prefixKept_ = false;
  std::string keptBefore_;
  std::function<void(const FileEntry&)> gone_;
};

}  // namespace id3sift::index
