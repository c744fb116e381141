// The library index: an SQLite database that caches each file's report
// lines, so that a later run rebuilds the report of an unchanged file
// without opening it.
//
// openLibraryIndex creates the file when missing and checks an existing
// one before anything is written to it: a file that is not an id3sift
// index, a damaged one, or one made by a newer version is refused and left
// as it was; one of an older version is rebuilt. It also proves that the
// index can be written (a read-only location is refused up front).
//
// One connection per thread that uses it: IndexReaders that workers borrow
// to read a directory's rows along with the directory itself, ahead of the
// walk (one lookup per directory, on every core), one for the walker (for
// the directories it reads itself and files named as PATHs) and the
// IndexWriter in the writer (all changes, in transactions of at most
// kRowsPerTransaction rows). The journal is
// WAL, so readers such as the sqlite3 shell see a consistent index while a
// run updates it, and a run killed at any moment leaves every committed
// row intact. A second run waits up to a minute for the first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "index/index_row.h"
#include "walk/cached_row.h"

struct sqlite3;
struct sqlite3_stmt;

namespace id3sift::batch {

inline constexpr int kIndexVersion = 1;          // PRAGMA user_version
inline constexpr int kIndexApplicationId = 0x69643362;  // "id3b"
inline constexpr int kRowsPerTransaction = 512;

// An owned connection or statement (finalized and closed at the end).
struct SqliteCloser {
  void operator()(sqlite3* db) const;
  void operator()(sqlite3_stmt* statement) const;
};
using Connection = std::unique_ptr<sqlite3, SqliteCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, SqliteCloser>;

class IndexReader final : public RowSource {
 public:
  IndexReader() = default;
  explicit IndexReader(Connection db);

  // The rows of the files directly in `directory`, by name. False (rows
  // empty) when the index cannot be read; problem() says why.
  bool rowsIn(const std::string& directory, DirectoryRows& rows) override;
  // The row of `path`; null when there is none or on an error.
  std::unique_ptr<CachedRow> rowOf(const std::string& path) override;
  const std::string& problem() const { return problem_; }

 private:
  bool fail();
  Connection db_;
  Statement filesInDirectory_;
  Statement textsInDirectory_;
  Statement fileByPath_;
  Statement textsOfFile_;
  std::string problem_;
};

class IndexWriter {
 public:
  IndexWriter() = default;
  explicit IndexWriter(Connection db);

  // Each returns false once a write has failed; problem() says why.
  bool store(const IndexRow& row);
  bool forget(const std::string& path);
  // Deletes the rows of every directory in `directories`.
  bool forgetDirectory(const std::string& directory);
  // The distinct directories that hold rows.
  bool directories(std::vector<std::string>& into);
  bool commit();
  const std::string& problem() const { return problem_; }

 private:
  bool begin();
  bool fail();
  // Runs a DELETE whose one parameter is `key`, in the open transaction.
  bool remove(sqlite3_stmt* statement, const std::string& key);
  Connection db_;
  Statement insertFile_;
  Statement insertText_;
  Statement deleteFile_;
  Statement deleteDirectory_;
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

}  // namespace id3sift::batch
