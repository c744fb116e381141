#include "index/library_index.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace id3sift::batch {
namespace {

// How long a run waits for another one that holds the index.
constexpr int kBusyTimeoutMs = 60000;

constexpr char kSchema[] =
    "CREATE TABLE files ("
    " id INTEGER PRIMARY KEY,"
    " path BLOB NOT NULL UNIQUE,"
    " dir BLOB NOT NULL,"
    " dev INTEGER NOT NULL, ino INTEGER NOT NULL, size INTEGER NOT NULL,"
    " mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL,"
    " TDRC BLOB, TYER BLOB, TALB BLOB, TIT2 BLOB, TPE1 BLOB, TSSE BLOB, APIC BLOB,"
    " TXXXCount INTEGER NOT NULL);"
    "CREATE INDEX files_by_dir ON files (dir);"
    "CREATE TABLE user_texts ("
    " file_id INTEGER NOT NULL REFERENCES files (id) ON DELETE CASCADE,"
    " slot INTEGER NOT NULL,"
    " text BLOB NOT NULL,"
    " PRIMARY KEY (file_id, slot)) WITHOUT ROWID;";

// The columns of a row, in the order of the statements below.
constexpr char kRowColumns[] =
    "id, path, dev, ino, size, mtime_ns, ctime_ns, TDRC, TYER, TALB, TIT2, TPE1, TSSE, APIC, "
    "TXXXCount";
constexpr int kFirstFrameColumn = 7;

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
    return nullptr;
  return Statement(statement);
}

void bindBytes(sqlite3_stmt* statement, int column, std::string_view bytes) {
  // A zero-length blob needs a pointer that is not null, or it binds NULL.
  sqlite3_bind_blob64(statement, column, bytes.empty() ? "" : bytes.data(), bytes.size(),
                      SQLITE_STATIC);
}

std::string columnBytes(sqlite3_stmt* statement, int column) {
  const void* data = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), size);
}

void assignBytes(sqlite3_stmt* statement, int column, std::string& into) {
  const void* data = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  if (data == nullptr) {
    into.clear();
  } else {
    into.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }
}

// Reads a row of kRowColumns into `row`, reusing its storage; the user
// texts come separately.
void readRow(sqlite3_stmt* statement, CachedRow& row) {
  row.key = {sqlite3_column_int64(statement, 2), sqlite3_column_int64(statement, 3),
             sqlite3_column_int64(statement, 4), sqlite3_column_int64(statement, 5),
             sqlite3_column_int64(statement, 6)};
  for (std::size_t k = 0; k < kFrameLineCount; ++k) {
    const int column = kFirstFrameColumn + static_cast<int>(k);
    std::optional<std::string>& frame = row.lines.frames[k];
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
      frame.reset();
    } else {
      if (!frame) frame.emplace();
      assignBytes(statement, column, *frame);
    }
  }
  row.lines.userTextCount = sqlite3_column_int(statement, kFirstFrameColumn + kFrameLineCount);
}

bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// One integer from a one-row query; false on an error.
bool queryInt(sqlite3* db, const char* sql, std::int64_t& value) {
  Statement statement = prepare(db, sql);
  if (!statement) return false;
  const int step = sqlite3_step(statement.get());
  if (step != SQLITE_ROW) return false;
  value = sqlite3_column_int64(statement.get(), 0);
  return true;
}

Connection connect(const std::string& path, std::string& problem) {
  // Memory statistics would take one process-wide mutex on every
  // allocation of every connection, which the workers' lookups would queue
  // on. (A no-op once SQLite has started; the first connection comes here
  // first.)
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                         SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                     nullptr);
  Connection connection(db);
  if (opened != SQLITE_OK) {
    // The system's reason ("Permission denied") says more than SQLite's
    // "unable to open database file".
    if (db != nullptr && sqlite3_extended_errcode(db) == SQLITE_CANTOPEN_SYMLINK) {
      problem = "a symbolic link, which is not followed (name the file itself)";
      return nullptr;
    }
    const int error = db != nullptr ? sqlite3_system_errno(db) : 0;
    problem = error != 0 ? std::strerror(error) : db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(opened);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return connection;
}

// Whether the file starts like an SQLite database (or is empty, which SQLite
// takes as a new one).
bool looksLikeSqlite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return true;
  char header[16] = {};
  const ssize_t got = ::read(fd, header, sizeof header);
  ::close(fd);
  return got == 0 || (got == 16 && std::memcmp(header, "SQLite format 3", 16) == 0);
}

// Switches to the WAL journal (a no-op once the file is in WAL mode).
// The switch needs the file to itself, and SQLite does not call the busy
// handler for it while the statement holds its read lock, so a run that
// meets another one creating the index waits here as long as the busy
// timeout would.
bool setWalJournal(sqlite3* db) {
  for (int waited = 0;; waited += 10) {
    const int result = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if ((result & 0xFF) != SQLITE_BUSY || waited >= kBusyTimeoutMs) return result == SQLITE_OK;
    sqlite3_sleep(10);
  }
}

// Why the directory of `path` cannot take a new file (the index itself, or
// the write-ahead log and shared memory that SQLite keeps beside it), or 0.
int directoryProblem(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ::faccessat(AT_FDCWD, directory.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

void SqliteCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void SqliteCloser::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

// ---------------------------------------------------------------- reader

IndexReader::IndexReader(Connection db) : db_(std::move(db)) {
  filesInDirectory_ = prepare(db_.get(), (std::string("SELECT ") + kRowColumns +
                                          " FROM files WHERE dir = ?1").c_str());
  textsInDirectory_ = prepare(db_.get(),
                              "SELECT u.file_id, u.slot, u.text FROM files f"
                              " JOIN user_texts u ON u.file_id = f.id WHERE f.dir = ?1"
                              " ORDER BY u.file_id, u.slot");
  fileByPath_ = prepare(db_.get(), (std::string("SELECT ") + kRowColumns +
                                    " FROM files WHERE path = ?1").c_str());
  textsOfFile_ =
      prepare(db_.get(), "SELECT slot, text FROM user_texts WHERE file_id = ?1 ORDER BY slot");
}

bool IndexReader::fail() {
  if (problem_.empty()) problem_ = std::string("cannot read the index: ") + sqlite3_errmsg(db_.get());
  return false;
}

bool IndexReader::rowsIn(const std::string& directory, DirectoryRows& rows) {
  rows.clear();
  if (!filesInDirectory_ || !textsInDirectory_) return fail();
  std::unordered_map<std::int64_t, CachedRow*> byId;
  sqlite3_stmt* files = filesInDirectory_.get();
  bindBytes(files, 1, directory);
  const std::size_t skip = directory.size() + (directory.ends_with('/') ? 0 : 1);
  int step;
  while ((step = sqlite3_step(files)) == SQLITE_ROW) {
    std::string path = columnBytes(files, 1);
    auto row = std::make_unique<CachedRow>();
    readRow(files, *row);
    byId[sqlite3_column_int64(files, 0)] = row.get();
    rows[path.substr(std::min(skip, path.size()))] = std::move(row);
  }
  sqlite3_reset(files);
  if (step != SQLITE_DONE) {
    rows.clear();
    return fail();
  }
  if (rows.empty()) return true;
  sqlite3_stmt* texts = textsInDirectory_.get();
  bindBytes(texts, 1, directory);
  while ((step = sqlite3_step(texts)) == SQLITE_ROW) {
    const auto found = byId.find(sqlite3_column_int64(texts, 0));
    if (found == byId.end()) continue;
    found->second->lines.userTexts.push_back({sqlite3_column_int(texts, 1), columnBytes(texts, 2)});
  }
  sqlite3_reset(texts);
  if (step != SQLITE_DONE) {
    rows.clear();
    return fail();
  }
  return true;
}

std::unique_ptr<CachedRow> IndexReader::rowOf(const std::string& path) {
  if (!fileByPath_ || !textsOfFile_) {
    fail();
    return nullptr;
  }
  sqlite3_stmt* file = fileByPath_.get();
  bindBytes(file, 1, path);
  int step = sqlite3_step(file);
  std::unique_ptr<CachedRow> row;
  std::int64_t id = 0;
  if (step == SQLITE_ROW) {
    row = std::make_unique<CachedRow>();
    readRow(file, *row);
    id = sqlite3_column_int64(file, 0);
    step = SQLITE_DONE;
  }
  sqlite3_reset(file);
  if (step != SQLITE_DONE) {
    fail();
    return nullptr;
  }
  if (!row) return nullptr;
  sqlite3_stmt* texts = textsOfFile_.get();
  sqlite3_bind_int64(texts, 1, id);
  while ((step = sqlite3_step(texts)) == SQLITE_ROW)
    row->lines.userTexts.push_back({sqlite3_column_int(texts, 0), columnBytes(texts, 1)});
  sqlite3_reset(texts);
  if (step != SQLITE_DONE) {
    fail();
    return nullptr;
  }
  return row;
}

// ---------------------------------------------------------------- writer

IndexWriter::IndexWriter(Connection db) : db_(std::move(db)) {
  insertFile_ = prepare(db_.get(),
                        "INSERT INTO files (path, dir, dev, ino, size, mtime_ns, ctime_ns,"
                        " TDRC, TYER, TALB, TIT2, TPE1, TSSE, APIC, TXXXCount)"
                        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
  insertText_ = prepare(db_.get(), "INSERT INTO user_texts (file_id, slot, text) VALUES (?1, ?2, ?3)");
  deleteFile_ = prepare(db_.get(), "DELETE FROM files WHERE path = ?1");
  deleteDirectory_ = prepare(db_.get(), "DELETE FROM files WHERE dir = ?1");
}

bool IndexWriter::fail() {
  if (problem_.empty()) {
    problem_ = std::string("cannot update the index: ") + sqlite3_errmsg(db_.get());
  }
  if (inTransaction_) execute(db_.get(), "ROLLBACK");
  inTransaction_ = false;
  return false;
}

bool IndexWriter::begin() {
  if (!problem_.empty()) return false;
  if (!insertFile_ || !insertText_ || !deleteFile_ || !deleteDirectory_) return fail();
  if (inTransaction_ && changes_ >= kRowsPerTransaction && !commit()) return false;
  if (inTransaction_) return true;
  if (!execute(db_.get(), "BEGIN IMMEDIATE")) return fail();
  inTransaction_ = true;
  changes_ = 0;
  return true;
}

bool IndexWriter::commit() {
  if (!problem_.empty()) return false;
  if (!inTransaction_) return true;
  if (!execute(db_.get(), "COMMIT")) return fail();
  inTransaction_ = false;
  return true;
}

bool IndexWriter::remove(sqlite3_stmt* statement, const std::string& key) {
  if (!begin()) return false;
  bindBytes(statement, 1, key);
  const int step = sqlite3_step(statement);
  sqlite3_reset(statement);
  if (step != SQLITE_DONE) return fail();
  ++changes_;
  return true;
}

bool IndexWriter::forget(const std::string& path) { return remove(deleteFile_.get(), path); }

bool IndexWriter::forgetDirectory(const std::string& directory) {
  return remove(deleteDirectory_.get(), directory);
}

bool IndexWriter::store(const IndexRow& row) {
  if (!forget(row.path)) return false;
  sqlite3_stmt* insert = insertFile_.get();
  bindBytes(insert, 1, row.path);
  bindBytes(insert, 2, row.directory);
  const std::int64_t key[] = {row.key.device, row.key.inode, row.key.size, row.key.mtimeNs,
                              row.key.ctimeNs};
  for (int k = 0; k < 5; ++k) sqlite3_bind_int64(insert, 3 + k, key[k]);
  for (std::size_t k = 0; k < kFrameLineCount; ++k) {
    const int column = 8 + static_cast<int>(k);
    if (row.lines.frames[k]) {
      bindBytes(insert, column, *row.lines.frames[k]);
    } else {
      sqlite3_bind_null(insert, column);
    }
  }
  sqlite3_bind_int(insert, 15, row.lines.userTextCount);
  int step = sqlite3_step(insert);
  sqlite3_reset(insert);
  if (step != SQLITE_DONE) return fail();
  const std::int64_t id = sqlite3_last_insert_rowid(db_.get());
  sqlite3_stmt* text = insertText_.get();
  for (const UserTextLine& line : row.lines.userTexts) {
    sqlite3_bind_int64(text, 1, id);
    sqlite3_bind_int(text, 2, line.slot);
    bindBytes(text, 3, line.text);
    step = sqlite3_step(text);
    sqlite3_reset(text);
    if (step != SQLITE_DONE) return fail();
  }
  return true;
}

bool IndexWriter::directories(std::vector<std::string>& into) {
  into.clear();
  if (!problem_.empty()) return false;
  Statement statement = prepare(db_.get(), "SELECT DISTINCT dir FROM files");
  if (!statement) return fail();
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
    into.push_back(columnBytes(statement.get(), 0));
  if (step != SQLITE_DONE) return fail();
  return true;
}

// ---------------------------------------------------------------- opening

bool openLibraryIndex(const std::string& path, int workers, LibraryIndex& index,
                      std::string& problem) {
  auto refuse = [&](const std::string& why) {
    problem = path + ": " + why;
    return false;
  };
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return refuse("not an id3sift index (not a regular file)");
  } else if (errno == ENOENT) {
    if (const int error = directoryProblem(path); error != 0)
      return refuse(std::string("cannot write the index: ") + std::strerror(error));
  }
  if (!looksLikeSqlite(path)) return refuse("not an id3sift index");

  std::string why;
  Connection writer = connect(path, why);
  if (!writer) return refuse("cannot open the index: " + why);
  sqlite3* db = writer.get();
  // SQLite opens a file it may not write for reading only, without a word.
  if (sqlite3_db_readonly(db, "main") == 1) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const int error = fd < 0 ? errno : EACCES;
    if (fd >= 0) ::close(fd);
    return refuse(std::string("cannot write the index: ") + std::strerror(error));
  }
  auto sqliteProblem = [&](const std::string& what) {
    const int code = sqlite3_errcode(db) & 0xFF;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
      return refuse("damaged index, or not an id3sift index (" + std::string(sqlite3_errmsg(db)) + ")");
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
      return refuse("the index is in use by another run (" + std::string(sqlite3_errmsg(db)) + ")");
    // The journal beside the index cannot be made (a read-only directory
    // or file system): a write problem, whichever step met it.
    if (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM) {
      int error = directoryProblem(path);
      if (error == 0) error = sqlite3_system_errno(db);
      return refuse("cannot write the index: " +
                    std::string(error != 0 ? std::strerror(error) : sqlite3_errmsg(db)));
    }
    return refuse(what + ": " + sqlite3_errmsg(db));
  };

  // One read transaction, so that the three agree while another run is
  // building the index.
  std::int64_t applicationId = 0, version = 0, tables = 0;
  auto readHeading = [&] {
    return queryInt(db, "PRAGMA application_id", applicationId) &&
           queryInt(db, "PRAGMA user_version", version) &&
           queryInt(db, "SELECT count(*) FROM sqlite_master", tables);
  };
  if (!execute(db, "BEGIN") || !readHeading() || !execute(db, "COMMIT"))
    return sqliteProblem("cannot read the index");
  const bool ours = applicationId == kIndexApplicationId;
  if (tables > 0 && !ours) return refuse("not an id3sift index");
  if (ours && version > kIndexVersion)
    return refuse("made by a newer id3sift-batch (index version " + std::to_string(version) +
                  "); use that version or another index file");
  bool build = tables == 0 || version < kIndexVersion;
  if (!build) {
    std::int64_t check = 0;
    Statement quick = prepare(db, "PRAGMA quick_check(1)");
    if (!quick || sqlite3_step(quick.get()) != SQLITE_ROW) return sqliteProblem("cannot read the index");
    std::string verdict = columnBytes(quick.get(), 0);
    if (verdict != "ok") {
      std::replace(verdict.begin(), verdict.end(), '\n', ' ');  // one line of diagnostics
      return refuse("damaged index (" + verdict + ")");
    }
    if (!queryInt(db, "SELECT count(*) FROM files", check) ||
        !queryInt(db, "SELECT count(*) FROM user_texts", check)) {
      return sqliteProblem("damaged index, or not an id3sift index");
    }
  }
  if (!setWalJournal(db) || !execute(db, "PRAGMA synchronous = NORMAL") ||
      !execute(db, "PRAGMA wal_autocheckpoint = 16384") ||
      !execute(db, "PRAGMA foreign_keys = ON")) {
    return sqliteProblem("cannot write the index");
  }
  Statement mode = prepare(db, "PRAGMA journal_mode");
  if (!mode || sqlite3_step(mode.get()) != SQLITE_ROW || columnBytes(mode.get(), 0) != "wal")
    return sqliteProblem("cannot write the index (no WAL journal here)");
  mode.reset();
  // Proves the index writable (or builds it) before any file is scanned.
  if (!execute(db, "BEGIN IMMEDIATE")) return sqliteProblem("cannot write the index");
  // Another run may have built it since it was looked at.
  if (build && readHeading() && tables > 0 && applicationId == kIndexApplicationId &&
      version == kIndexVersion) {
    build = false;
  }
  if (build) {
    const std::string rebuild = std::string(
                                    "DROP TABLE IF EXISTS user_texts;"
                                    "DROP TABLE IF EXISTS files;") +
                                kSchema + "PRAGMA application_id = " +
                                std::to_string(kIndexApplicationId) +
                                "; PRAGMA user_version = " + std::to_string(kIndexVersion) + ";";
    if (!execute(db, rebuild.c_str())) {
      const bool failed = sqliteProblem("cannot write the index");
      execute(db, "ROLLBACK");
      return failed;
    }
  }
  if (!execute(db, "COMMIT")) {
    const bool failed = sqliteProblem("cannot write the index");
    execute(db, "ROLLBACK");
    return failed;
  }
  index.writer = IndexWriter(std::move(writer));
  index.workerReaders.clear();
  for (int k = 0; k <= workers; ++k) {
    Connection reader = connect(path, why);
    if (!reader) return refuse("cannot open the index: " + why);
    // Pages are read through a shared mapping rather than copied into a
    // cache per connection.
    execute(reader.get(), "PRAGMA query_only = 1; PRAGMA cache_size = -256");
    if (k == workers) {
      index.walkReader = IndexReader(std::move(reader));
    } else {
      index.workerReaders.emplace_back(std::move(reader));
    }
  }
  return true;
}

}  // namespace id3sift::batch
