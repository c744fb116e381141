// The library index: an SQLite database that caches each file's report
// lines (or, for --parse runs, its record), so that a later run rebuilds
// the output for an unchanged file without opening it.
//
// Storage: one row per file in a WITHOUT ROWID table keyed by (dir, name),
// everything about the file in that one record (user texts as a JSON
// object), so a row is always read whole from one snapshot and a directory's
// rows are one range of the B-tree, read in name order.
//
// openLibraryIndex creates the file when missing and checks an existing
// one before anything is written to it: a file that is not an id3sift
// index, a damaged one, or one made by a newer version is refused and left
// as it was; one of an older version is rebuilt. It also proves that the
// index can be written (a read-only location is refused up front).
//
// One connection per thread that uses it at a time: IndexReaders (read
// only; a DirectoryCursor reads through one) and the IndexWriter (all changes, in
// transactions that change at most kRowsPerTransaction rows). The journal
// is WAL, so readers such as the sqlite3 shell see a consistent index while
// a run updates it, and a run killed at any moment leaves every committed
// row intact. A second run waits up to a minute for the first.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/index_row.h"
#include "walk/cached_row.h"

struct sqlite3;
struct sqlite3_stmt;

namespace id3sift::index {

inline constexpr int kIndexVersion = 2;                 // PRAGMA user_version
inline constexpr int kIndexApplicationId = 0x69643362;  // "id3b"
inline constexpr int kRowsPerTransaction = 512;         // rows changed, at most

// An owned connection or statement (finalized and closed at the end).
struct SqliteCloser {
  void operator()(sqlite3* db) const;
  void operator()(sqlite3_stmt* statement) const;
};
using Connection = std::unique_ptr<sqlite3, SqliteCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, SqliteCloser>;

// Rows read in one step, with their bytes in one buffer that is reused
// from step to step (no allocation per row or field once it has grown).
class RowChunk {
 public:
  std::size_t size() const { return entries_.size(); }
  // Row `k`, its views into this chunk.
  walk::RowView view(std::size_t k) const;
  std::string_view name(std::size_t k) const {
    return std::string_view(*bytes_).substr(entries_[k].name.begin, entries_[k].name.size);
  }
  // Keeps the bytes of this chunk's views good after it is cleared or
  // refilled (which then goes on in a buffer of its own).
  std::shared_ptr<const void> pin() const { return bytes_; }
  void clear();

 private:
  friend class IndexReader;
  struct Span {
    std::uint32_t begin = 0, size = 0;
  };
  struct Entry {
    Span name;
    walk::FileKey key;
    std::array<Span, report::kFrameLineCount> frames;
    unsigned framesPresent = 0;
    std::uint32_t firstText = 0, textCount = 0;
    int userTextCount = 0;
    Span record;
  };
  struct Text {
    int slot;
    Span text;
  };
  std::shared_ptr<std::string> bytes_ = std::make_shared<std::string>();
  std::vector<Entry> entries_;
  std::vector<Text> texts_;
};

// The rows of `directory` whose names are at or after `from` and before
// `before` in memcmp order (an empty bound is none), in that order, into
// `chunk`: up to kChunkRows of them or about kChunkBytes, from one
// snapshot. `more` tells whether rows may follow. False on an error.
class ChunkSource {
 public:
  static constexpr std::size_t kChunkRows = 256;
  static constexpr std::size_t kChunkBytes = 256 * 1024;
  virtual ~ChunkSource() = default;
  virtual bool readChunk(IndexMode mode, std::string_view directory, std::string_view from,
                         std::string_view before, RowChunk& chunk, bool& more) = 0;
};

class IndexReader final : public ChunkSource {
 public:
  IndexReader() = default;
  explicit IndexReader(Connection db);

  bool readChunk(IndexMode mode, std::string_view directory, std::string_view from,
                 std::string_view before, RowChunk& chunk, bool& more) override;
  // The row of `name` in `directory` into `chunk` (empty when there is
  // none); false on an error.
  bool readRow(IndexMode mode, std::string_view directory, std::string_view name, RowChunk& chunk);
  // Why a read failed, once one has (problem() of a reader shared by
  // threads is read after they are done).
  const std::string& problem() const { return problem_; }

 private:
  bool fail();
  Statement& statement(Statement& slot, const std::string& sql);
  Connection db_;
  Statement from_[2];        // name >= ?2
  Statement fromBefore_[2];  // name >= ?2 AND name < ?3
  Statement point_[2];
  std::string problem_;
};

// A directory's rows in name order (all, or those of a range of names),
// read a chunk at a time as the names are asked for: memory stays bounded
// whatever the directory's size, and each row is whole. The cursor holds
// no statement between calls, so the source it reads through may change
// from call to call; one thread at a time.
class DirectoryCursor {
 public:
  DirectoryCursor() = default;
  // Rows at or after `from` and before `before` (empty: no bound).
  DirectoryCursor(std::string directory, IndexMode mode, std::string from = {},
                  std::string before = {})
      : directory_(std::move(directory)), mode_(mode), from_(std::move(from)),
        before_(std::move(before)) {}

  // The row named `name`, or null (also on an error). Names are asked in
  // increasing memcmp order, each once; the rows passed on the way, whose
  // names were never asked, go to passed(name). The view is good until
  // the next call (pin() keeps its bytes longer).
  template <class Passed>
  const walk::RowView* find(ChunkSource& source, std::string_view name, Passed&& passed) {
    for (;;) {
      if (!settle(source)) return nullptr;
      const std::string_view current = chunk_.name(next_);
      const int order = current.compare(name);
      if (order == 0) {
        row_ = chunk_.view(next_);
        taken_ = true;
        return &row_;
      }
      if (order > 0) return nullptr;
      passed(current);
      ++next_;
    }
  }
  std::shared_ptr<const void> pin() const { return chunk_.pin(); }
  // Passes every row not yet found or passed; false on an error.
  template <class Passed>
  bool finish(ChunkSource& source, Passed&& passed) {
    while (settle(source)) {
      passed(chunk_.name(next_));
      ++next_;
    }
    return !failed_;
  }
  bool failed() const { return failed_; }

  const std::string& directory() const { return directory_; }
  IndexMode mode() const { return mode_; }

 private:
  // Steps past a row found, reads the next chunk when this one is used
  // up; true while a row is current.
  bool settle(ChunkSource& source);

  std::string directory_;
  IndexMode mode_ = IndexMode::Report;
  std::string from_;  // where the next chunk begins
  std::string before_;
  RowChunk chunk_;
  std::size_t next_ = 0;
  bool taken_ = false;
  bool more_ = true;
  bool failed_ = false;
  walk::RowView row_;
};

class IndexWriter {
 public:
  IndexWriter() = default;
  explicit IndexWriter(Connection db);

  // Each returns false once a write has failed; problem() says why. Rows
  // of one mode only are touched. Changes are committed whenever
  // kRowsPerTransaction rows have changed, and by commit().
  bool store(const IndexRow& row);
  bool forget(IndexMode mode, std::string_view directory, std::string_view name);
  // Deletes the rows of the files directly in `directory`.
  bool forgetDirectory(IndexMode mode, std::string_view directory);
  // The first directory with rows that is `from` itself (when `inclusive`)
  // or comes after it in memcmp order; `found` false when none.
  bool nextDirectory(IndexMode mode, std::string_view from, bool inclusive, std::string& directory,
                     bool& found);
  bool commit();
  bool inTransaction() const { return inTransaction_; }
  const std::string& problem() const { return problem_; }

 private:
  bool begin();
  bool fail();
  // Counts `rows` changed rows; commits when the transaction is full.
  bool changed(int rows);
  Connection db_;
  Statement upsert_[2];
  Statement delete_[2];
  Statement deleteSome_[2];
  Statement nextDirectory_[2];
  Statement nextDirectoryAfter_[2];
  std::string json_;
  int changes_ = 0;
  bool inTransaction_ = false;
  std::string problem_;
};

struct LibraryIndex {
  IndexWriter writer;
  IndexReader walkReader;
  std::vector<IndexReader> workerReaders;
};

// False with `problem` (a whole message, the file named) when the index
// cannot be used. Opens `workers` worker readers.
bool openLibraryIndex(const std::string& path, int workers, LibraryIndex& index,
                      std::string& problem);

// Descriptors that openLibraryIndex takes for `workers` worker readers
// (a database, its WAL and its shared memory per connection).
inline int indexDescriptors(int workers) { return 3 * (workers + 2); }

}  // namespace id3sift::index
