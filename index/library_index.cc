#include "index/library_index.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "index/fresh_file.h"
#include "walk/absolute_path.h"

namespace id3sift::index {

using walk::isWithin;

namespace {

// How long a run waits for other runs that hold the index, all its waits
// together (the man page's "up to 60 s").
constexpr std::int64_t kWaitMicroseconds = 60'000'000;
// How long an open transaction waits for more changes before it commits.
constexpr std::chrono::milliseconds kIdleCommit{200};
// The writing thread's queue holds about this much; a producer waits.
constexpr std::size_t kQueuedBytes = 1024 * 1024;
// A transaction commits at these many bytes of rows: a new index's
// sooner, since each of its commits is synced as the build goes on.
constexpr std::size_t kTransactionBytes = 4 * 1024 * 1024;
constexpr std::size_t kFreshTransactionBytes = 1024 * 1024;
// A chunk of rows read at once.
constexpr std::size_t kChunkRows = 16;
constexpr std::size_t kChunkBytes = 256 * 1024;
// What a run's chunk buffer takes at first: a directory of a few rows.
constexpr std::size_t kFirstChunkRoom = 64 * 1024;
// How long a new index is built aside before it is put in place and the
// run goes on in it: a first run killed sooner leaves no index, one killed
// later keeps what it committed.
constexpr std::chrono::seconds kFreshFor{1};

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, SqliteCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, SqliteCloser>;

// The rows, and the views that take their files apart for queries: one
// row per file, with the columns of the earlier versions' tables.
constexpr char kSchema[] = R"sql(
CREATE TABLE runs (
  mode INTEGER NOT NULL, dir BLOB NOT NULL, first BLOB NOT NULL,
  entries BLOB NOT NULL, files TEXT NOT NULL, sum INTEGER NOT NULL,
  UNIQUE (mode, dir, first));
CREATE VIEW file_entries AS SELECT runs.mode AS mode, runs.dir AS dir,
  CAST(f.value->>'name' AS BLOB) AS name,
  f.value->>'dev' AS dev, f.value->>'ino' AS ino, f.value->>'size' AS size,
  f.value->>'mtime_s' AS mtime_s, f.value->>'mtime_nsec' AS mtime_nsec,
  f.value->>'ctime_s' AS ctime_s, f.value->>'ctime_nsec' AS ctime_nsec,
  CASE WHEN f.value->'slots' IS NULL THEN f.value->'TXXX' ELSE
    (SELECT json_group_object(s.value, json_extract(f.value, '$.record.TXXX[' || s.key || ']'))
     FROM json_each(f.value, '$.slots') AS s) END AS TXXX,
  f.value->'record' AS record
  FROM runs, json_each(runs.files) AS f;
CREATE VIEW keyed_entries AS SELECT *,
  CAST(CASE WHEN dir = x'2f' THEN dir || name ELSE dir || x'2f' || name END AS BLOB) AS path,
  CASE WHEN mtime_s BETWEEN -9223372036 AND 9223372035
    THEN mtime_s * 1000000000 + mtime_nsec END AS mtime_ns,
  CASE WHEN ctime_nsec < 0 THEN -1 WHEN ctime_s BETWEEN -9223372036 AND 9223372035
    THEN ctime_s * 1000000000 + ctime_nsec END AS ctime_ns
  FROM file_entries;
CREATE VIEW files AS SELECT dir, name, dev, ino, size, mtime_s, mtime_nsec, ctime_s, ctime_nsec,
  CAST(record->>'TDRC' AS BLOB) AS TDRC, CAST(record->>'TYER' AS BLOB) AS TYER,
  CAST(record->>'TALB' AS BLOB) AS TALB, CAST(record->>'TIT2' AS BLOB) AS TIT2,
  CAST(record->>'TPE1' AS BLOB) AS TPE1, CAST(record->>'TSSE' AS BLOB) AS TSSE,
  CAST(record->>'APIC' AS BLOB) AS APIC, COALESCE(record->>'TXXXCount', 0) AS TXXXCount,
  TXXX, record, path, mtime_ns, ctime_ns
  FROM keyed_entries WHERE mode = 0;
CREATE VIEW parses AS SELECT dir, name, dev, ino, size, mtime_s, mtime_nsec, ctime_s, ctime_nsec,
  record, path, mtime_ns, ctime_ns
  FROM keyed_entries WHERE mode = 1;
)sql";

constexpr char kRowColumns[] = "first, entries, files, sum";

Statement prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
      SQLITE_OK)
    return nullptr;
  return Statement(statement);
}

void bindBytes(sqlite3_stmt* statement, int column, std::string_view bytes) {
  // A zero-length blob needs a pointer that is not null, or it binds NULL.
  sqlite3_bind_blob64(statement, column, bytes.empty() ? "" : bytes.data(), bytes.size(),
                      SQLITE_STATIC);
}

std::string_view columnView(sqlite3_stmt* statement, int column) {
  const void* data = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  return data == nullptr ? std::string_view()
                         : std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool queryInt(sqlite3* db, const char* sql, std::int64_t& value) {
  Statement statement = prepare(db, sql);
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return false;
  value = sqlite3_column_int64(statement.get(), 0);
  return true;
}

// What a database says it is: its application id, version and number of
// schema entries (0: nothing made yet). In the caller's transaction.
bool readHeading(sqlite3* db, std::int64_t& applicationId, std::int64_t& version, std::int64_t& tables) {
  return queryInt(db, "PRAGMA application_id", applicationId) &&
         queryInt(db, "PRAGMA user_version", version) &&
         queryInt(db, "SELECT count(*) FROM sqlite_master", tables);
}

// How a connection writes an index in place (after its switch to WAL).
constexpr char kWalPragmas[] = "PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 16384;"
                               " PRAGMA cache_size = -2048; PRAGMA secure_delete = OFF";

// The system's errno behind the last failure of `db`, or 0.
int systemError(sqlite3* db) { return db != nullptr ? sqlite3_system_errno(db) : 0; }

// SQLite's busy handler: sleeps a little (1, 2, 4, 8, then 10 ms) and
// counts the time slept against the run's wait, which all the run's
// connections share; gives up once it is spent.
int waitForLock(void* waited, int count) {
  auto& total = *static_cast<std::atomic<std::int64_t>*>(waited);
  const int step = count < 4 ? 1 << count : 10;
  if (total.load() + 1000 * step > kWaitMicroseconds) return 0;
  const auto start = std::chrono::steady_clock::now();
  sqlite3_sleep(step);
  total.fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                      .count());
  return 1;
}

// Before the first connection of a run, on its opening thread (no other
// thread uses SQLite then; a no-op once SQLite has started).
void configureSqlite() {
  // Memory statistics would take one process-wide mutex on every
  // allocation of every connection.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  // Nor does each connection take a bulk of cache up front (some 1.3 MiB
  // of 64 KiB pages, before its cache size is set): pages come as used.
  sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
}

Connection connect(const std::string& path, std::atomic<std::int64_t>& waited, std::string& problem,
                   int& error) {
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                         SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                     nullptr);
  Connection connection(db);
  if (opened != SQLITE_OK) {
    if (db != nullptr && sqlite3_extended_errcode(db) == SQLITE_CANTOPEN_SYMLINK) {
      problem = "a symbolic link, which is not followed (name the file itself)";
      error = ELOOP;
      return nullptr;
    }
    // The system's reason ("Permission denied") says more than SQLite's.
    error = systemError(db);
    problem = error != 0 ? std::strerror(error) : db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(opened);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  // All of a run's waits together stay within the minute the man page
  // gives.
  sqlite3_busy_handler(db, waitForLock, &waited);
  return connection;
}

bool looksLikeSqlite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return true;
  char header[16] = {};
  const ssize_t got = ::read(fd, header, sizeof header);
  ::close(fd);
  return got == 0 || (got == 16 && std::memcmp(header, "SQLite format 3", 16) == 0);
}

// The statements that drop everything an older index holds: its views,
// then its tables (their indexes go with them).
bool dropAll(sqlite3* db, std::string& sql) {
  Statement list = prepare(db, "SELECT type, name FROM sqlite_master WHERE type IN ('view', 'table')"
                               " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY type = 'table'");
  if (!list) return false;
  int step;
  while ((step = sqlite3_step(list.get())) == SQLITE_ROW) {
    const std::string type(columnView(list.get(), 0));
    std::string name(columnView(list.get(), 1));
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    sql += (type == "view" ? "DROP VIEW " : "DROP TABLE ") + quoted + "\";";
  }
  return step == SQLITE_DONE;
}

// Switches to the WAL journal. The switch needs the file to itself, and
// SQLite does not call the busy handler for it, so a run that meets
// another one creating the index waits here, counted as the handler does.
bool setWalJournal(sqlite3* db, std::atomic<std::int64_t>& waited) {
  for (;;) {
    const int result = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if ((result & 0xFF) != SQLITE_BUSY || waitForLock(&waited, 4) == 0) return result == SQLITE_OK;
  }
}

int directoryProblem(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ::faccessat(AT_FDCWD, directory.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int modeNumber(IndexMode mode) { return mode == IndexMode::Report ? 0 : 1; }

// Appends the rows of a stepped statement (columns kRowColumns) into
// `bytes` and `rows`, up to a chunk; the views are set once all are in.
int readChunk(sqlite3_stmt* statement, std::string& bytes, std::vector<LibraryIndex::StoredRow>& rows,
              std::size_t most, bool& more) {
  struct Spans {
    std::size_t first, firstSize, entries, entriesSize, files, filesSize;
    std::uint64_t sum;
  };
  std::vector<Spans> spans;
  bytes.clear();
  rows.clear();
  more = false;
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    if (spans.size() == most || bytes.size() >= kChunkBytes) {
      more = true;
      step = SQLITE_DONE;
      break;
    }
    // Room for the row: a run's buffer is new, and growing it by doubling
    // would copy the rows already in it again.
    const auto rowBytes = static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)) +
                          static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)) +
                          static_cast<std::size_t>(sqlite3_column_bytes(statement, 2));
    if (bytes.capacity() - bytes.size() < rowBytes)
      bytes.reserve(std::max({2 * bytes.capacity(), bytes.size() + rowBytes, kFirstChunkRoom}));
    Spans s{};
    const auto add = [&](int column, std::size_t& at, std::size_t& size) {
      const std::string_view value = columnView(statement, column);
      at = bytes.size();
      size = value.size();
      bytes.append(value);
    };
    add(0, s.first, s.firstSize);
    add(1, s.entries, s.entriesSize);
    add(2, s.files, s.filesSize);
    s.sum = static_cast<std::uint64_t>(sqlite3_column_int64(statement, 3));
    spans.push_back(s);
  }
  sqlite3_reset(statement);
  const std::string_view all(bytes);
  for (const Spans& s : spans)
    rows.push_back({all.substr(s.first, s.firstSize), all.substr(s.entries, s.entriesSize),
                    all.substr(s.files, s.filesSize), s.sum});
  return step;
}

}  // namespace

// ---------------------------------------------------------------- connections

struct LibraryIndex::Reader {
  Connection db;
  Statement atOrBefore, after, afterBefore, firstBelow, directories;
};

struct LibraryIndex::Writer {
  Connection db;
  Statement insert, deleteFrom, deleteFromBefore, deleteOne, atOrBefore;
  Statement directoriesIn, deleteDirectory;
  int changes = 0;
  bool inTransaction = false;
  std::string problem;
  int errorNumber = 0;
  FreshFile* fresh = nullptr;  // a new index's file, written back as committed

  bool fail() {
    if (problem.empty()) {
      problem = std::string("cannot update the index: ") + sqlite3_errmsg(db.get());
      errorNumber = systemError(db.get());
      if (errorNumber == 0 && (sqlite3_errcode(db.get()) & 0xFF) == SQLITE_FULL) errorNumber = ENOSPC;
    }
    if (inTransaction) execute(db.get(), "ROLLBACK");
    inTransaction = false;
    return false;
  }
  bool begin() {
    if (!problem.empty()) return false;
    if (inTransaction) return true;
    if (!execute(db.get(), "BEGIN IMMEDIATE")) return fail();
    inTransaction = true;
    changes = 0;
    return true;
  }
  bool commit() {
    if (!problem.empty()) return false;
    if (!inTransaction) return true;
    if (!execute(db.get(), "COMMIT")) return fail();
    inTransaction = false;
    changes = 0;
    if (fresh != nullptr) fresh->startWriteback();
    return true;
  }
  bool prepareStatements(IndexMode mode) {
    const std::string m = std::to_string(modeNumber(mode));
    const std::string where = " FROM runs WHERE mode = " + m + " AND dir = ?1";
    sqlite3* d = db.get();
    insert = prepare(d, "INSERT OR REPLACE INTO runs (mode, dir, first, entries, files, sum)"
                        " VALUES (" + m + ", ?1, ?2, ?3, ?4, ?5)");
    deleteFrom = prepare(d, "DELETE" + where + " AND first >= ?2");
    deleteFromBefore = prepare(d, "DELETE" + where + " AND first >= ?2 AND first < ?3");
    deleteOne = prepare(d, "DELETE" + where + " AND first = ?2");
    atOrBefore = prepare(d, std::string("SELECT ") + kRowColumns + where +
                                " AND first <= ?2 ORDER BY first DESC LIMIT 1");
    // The directories with rows in [?1, ?2), each once, in order: one
    // pass along the key's index.
    directoriesIn = prepare(d, "SELECT DISTINCT dir FROM runs WHERE mode = " + m +
                                   " AND dir >= ?1 AND dir < ?2 ORDER BY dir");
    deleteDirectory = prepare(d, "DELETE" + where + " AND first IN (SELECT first" + where +
                                     " ORDER BY first LIMIT ?2)");
    return insert && deleteFrom && deleteFromBefore && deleteOne && atOrBefore && directoriesIn &&
           deleteDirectory;
  }
  // The statements, then the connection.
  void close() {
    for (Statement* s : {&insert, &deleteFrom, &deleteFromBefore, &deleteOne, &atOrBefore, &directoriesIn,
                         &deleteDirectory})
      s->reset();
    db.reset();
  }
  // Counts rows changed and bytes written; commits when the transaction
  // is full, so that its dirty pages stay a few MiB; a new index's
  // last commit is what the run's final sync waits for.
  std::size_t bytes = 0;
  bool changed(int rows, std::size_t written = 0) {
    changes += rows;
    bytes += written;
    const std::size_t full = fresh != nullptr ? kFreshTransactionBytes : kTransactionBytes;
    if (changes < kRowsPerTransaction && bytes < full) return true;
    bytes = 0;
    return commit();
  }
  bool step(sqlite3_stmt* statement) {
    const int result = sqlite3_step(statement);
    sqlite3_reset(statement);
    return result == SQLITE_DONE || fail();
  }
};

std::size_t Change::bytes() const {
  std::size_t total = sizeof *this + directory.capacity() + from.capacity() + before.capacity() +
                      entry.name.capacity() + entry.data.capacity() +
                      entry.element.capacity() + rows.capacity() * sizeof(RowBytes);
  for (const RowBytes& row : rows) total += row.first.capacity() + row.entries.capacity() + row.files.capacity();
  return total;
}

LibraryIndex::LibraryIndex(std::string path, IndexMode mode) : path_(std::move(path)), mode_(mode) {}

LibraryIndex::~LibraryIndex() {
  // A new index whose run ended without finish() (its output stopped)
  // keeps what it wrote, as the log of an index in place keeps what was
  // committed: its rows are right, and it has no journal to undo with.
  if (closeQueue() && fresh_ && writer_ && writer_->commit()) publishFresh(false);
}

std::unique_ptr<LibraryIndex> LibraryIndex::open(const std::string& path, int readers, IndexMode mode,
                                                 IndexProblem& problem) {
  auto refuse = [&](const std::string& why, int error) {
    problem = {path + ": " + why, error};
    return nullptr;
  };
  std::unique_ptr<FreshFile> fresh;
  struct stat info;
  // Microseconds waited for another run that builds this new index; they
  // count towards the run's minute of waits.
  std::int64_t waitedForBuild = 0;
  for (;;) {
    if (::stat(path.c_str(), &info) == 0) {
      if (!S_ISREG(info.st_mode)) return refuse("not an id3sift index (not a regular file)", EINVAL);
      // The index must not be the file the report goes to.
      struct stat out;
      if (::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == info.st_dev && out.st_ino == info.st_ino)
        return refuse("the index is the file that standard output goes to", EINVAL);
      FreshFile::removeLeftover(path, kIndexApplicationId);
      break;
    }
    if (errno != ENOENT) {
      const int error = errno;
      return refuse(std::string("cannot open the index: ") + std::strerror(error), error);
    }
    if (const int error = directoryProblem(path); error != 0)
      return refuse(std::string("cannot write the index: ") + std::strerror(error), error);
    bool held = false;
    fresh = FreshFile::claim(path, kIndexApplicationId, held);
    if (fresh || !held) break;
    // Another run builds the index: it is put in place within about a
    // second, and this run opens it then.
    if (waitedForBuild >= kWaitMicroseconds)
      return refuse("the index is in use by another run (it is building the index)", EBUSY);
    ::usleep(10'000);
    waitedForBuild += 10'000;
  }
  if (!looksLikeSqlite(path)) return refuse("not an id3sift index", EINVAL);

  std::string why;
  int error = 0;
  std::unique_ptr<LibraryIndex> index(new LibraryIndex(path, mode));
  index->waited_ = waitedForBuild;
  configureSqlite();
  Connection writer = connect(fresh ? fresh->buildPath() : path, index->waited_, why, error);
  if (!writer) return refuse("cannot open the index: " + why, error);
  sqlite3* db = writer.get();
  if (sqlite3_db_readonly(db, "main") == 1) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const int cause = fd < 0 ? errno : EACCES;
    if (fd >= 0) ::close(fd);
    return refuse(std::string("cannot write the index: ") + std::strerror(cause), cause);
  }
  auto sqliteProblem = [&](const std::string& what) {
    const int code = sqlite3_errcode(db) & 0xFF;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
      return refuse("damaged index, or not an id3sift index (" + std::string(sqlite3_errmsg(db)) + ")", EINVAL);
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
      return refuse("the index is in use by another run (" + std::string(sqlite3_errmsg(db)) + ")", EBUSY);
    if (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM) {
      int cause = directoryProblem(path);
      if (cause == 0) cause = systemError(db);
      return refuse("cannot write the index: " +
                        std::string(cause != 0 ? std::strerror(cause) : sqlite3_errmsg(db)),
                    cause != 0 ? cause : EACCES);
    }
    int cause = systemError(db);
    if (cause == 0 && code == SQLITE_FULL) cause = ENOSPC;
    return refuse(what + ": " + sqlite3_errmsg(db), cause);
  };

  std::int64_t applicationId = 0, version = 0, tables = 0;
  auto readHeading = [&] { return id3sift::index::readHeading(db, applicationId, version, tables); };
  if (!execute(db, "BEGIN") || !readHeading() || !execute(db, "COMMIT"))
    return sqliteProblem("cannot read the index");
  const bool ours = applicationId == kIndexApplicationId;
  if (tables > 0 && !ours) return refuse("not an id3sift index", EINVAL);
  if (ours && version > kIndexVersion)
    return refuse("made by a newer id3sift-batch (index version " + std::to_string(version) +
                      "); use that version or another index file",
                  EINVAL);
  bool build = tables == 0 || version < kIndexVersion;
  if (!build) {
    // The columns are there and the first and last rows can be read: a
    // few pages, not a pass over the file (each row's checksum guards the
    // rest when it is read).
    for (const char* order : {"ASC", "DESC"}) {
      Statement probe = prepare(db, std::string("SELECT mode, dir, ") + kRowColumns +
                                        " FROM runs ORDER BY mode " + order + ", dir " + order +
                                        ", first " + order + " LIMIT 1");
      const int step = probe ? sqlite3_step(probe.get()) : SQLITE_ERROR;
      if (step != SQLITE_ROW && step != SQLITE_DONE)
        return sqliteProblem("damaged index, or not an id3sift index");
    }
  }
  if (tables == 0 && !execute(db, "PRAGMA page_size = 65536")) return sqliteProblem("cannot write the index");
  if (fresh) {
    // No journal, and no syncs of SQLite's: the file is no index until it
    // is put in place (publishFresh()). Each commit is synced on a thread
    // of FreshFile's, and all of it once more at the end. Nobody else
    // opens it.
    if (!execute(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
                     " PRAGMA cache_size = -2048; PRAGMA secure_delete = OFF"))
      return sqliteProblem("cannot write the index");
  } else if (!setWalJournal(db, index->waited_) || !execute(db, kWalPragmas)) {
    return sqliteProblem("cannot write the index");
  }
  if (!fresh) {
    Statement journal = prepare(db, "PRAGMA journal_mode");
    if (!journal || sqlite3_step(journal.get()) != SQLITE_ROW ||
        columnView(journal.get(), 0) != "wal")
      return sqliteProblem("cannot write the index (no WAL journal here)");
  }
  if (!execute(db, "BEGIN IMMEDIATE")) return sqliteProblem("cannot write the index");
  if (build && readHeading() && tables > 0 && applicationId == kIndexApplicationId &&
      version == kIndexVersion) {
    build = false;  // another run built it meanwhile
  }
  if (build) {
    std::string rebuild;
    if (!dropAll(db, rebuild)) {
      auto failed = sqliteProblem("cannot write the index");
      execute(db, "ROLLBACK");
      return failed;
    }
    rebuild += std::string(kSchema) + "PRAGMA application_id = " +
                                std::to_string(kIndexApplicationId) +
                                "; PRAGMA user_version = " + std::to_string(kIndexVersion) + ";";
    if (!execute(db, rebuild.c_str())) {
      auto failed = sqliteProblem("cannot write the index");
      execute(db, "ROLLBACK");
      return failed;
    }
  }
  if (!execute(db, "COMMIT")) {
    auto failed = sqliteProblem("cannot write the index");
    execute(db, "ROLLBACK");
    return failed;
  }

  auto w = std::make_unique<Writer>();
  w->db = std::move(writer);
  if (!w->prepareStatements(mode))
    return refuse(std::string("cannot use the index: ") + sqlite3_errmsg(w->db.get()), 0);
  w->fresh = fresh.get();
  index->writer_ = std::move(w);
  index->newIndex_ = fresh != nullptr;
  index->fresh_ = std::move(fresh);
  index->putInPlaceBy_ = std::chrono::steady_clock::now() + kFreshFor;
  LibraryIndex* self = index.get();
  auto startWriting = [self] {
    self->thread_ = std::thread([self] {
      ::pthread_setname_np(::pthread_self(), "id3sift-index");
      self->writeLoop();
    });
  };
  if (self->fresh_) {
    startWriting();
    return index;
  }
  // One read connection now, which shows the index can be read; the
  // others when workers first need them, each setting itself up (the
  // schema read, the statements made) on its worker's thread.
  index->readersWanted_ = std::max(readers, 1);
  index->readersMade_ = 1;
  std::unique_ptr<Reader> reader = index->openReader(why, error);
  if (!reader) return refuse(why, error);
  index->free_.push_back(reader.get());
  index->readers_.push_back(std::move(reader));
  startWriting();
  return index;
}

// ---------------------------------------------------------------- reading

std::unique_ptr<LibraryIndex::Reader> LibraryIndex::openReader(std::string& problem, int& error) {
  auto reader = std::make_unique<Reader>();
  std::string why;
  reader->db = connect(path_, waited_, why, error);
  if (!reader->db) {
    problem = "cannot open the index: " + why;
    return nullptr;
  }
  execute(reader->db.get(), "PRAGMA query_only = 1; PRAGMA cache_size = -512");
  sqlite3* rdb = reader->db.get();
  const std::string m = std::to_string(modeNumber(mode_));
  const std::string where = " FROM runs WHERE mode = " + m + " AND dir = ?1";
  reader->atOrBefore = prepare(rdb, std::string("SELECT ") + kRowColumns + where +
                                        " AND first <= ?2 ORDER BY first DESC LIMIT 1");
  reader->after = prepare(rdb, std::string("SELECT ") + kRowColumns + where + " AND first > ?2 ORDER BY first");
  reader->afterBefore = prepare(rdb, std::string("SELECT ") + kRowColumns + where +
                                         " AND first > ?2 AND first < ?3 ORDER BY first");
  // The first rows of the directories in [?1, ?2): those below one.
  reader->firstBelow = prepare(rdb, std::string("SELECT dir, ") + kRowColumns + " FROM runs WHERE mode = " +
                                        m + " AND dir >= ?1 AND dir < ?2 ORDER BY dir, first LIMIT 4");
  reader->directories = prepare(rdb, "SELECT DISTINCT dir FROM runs WHERE mode = " + m +
                                         " AND dir >= ?1 AND dir < ?2 ORDER BY dir");
  if (!reader->atOrBefore || !reader->after || !reader->afterBefore || !reader->firstBelow ||
      !reader->directories) {
    problem = std::string("cannot read the index: ") + sqlite3_errmsg(rdb);
    error = systemError(rdb);
    return nullptr;
  }
  return reader;
}

LibraryIndex::Reader* LibraryIndex::borrow() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!free_.empty()) {
      Reader* reader = free_.back();
      free_.pop_back();
      return reader;
    }
    if (readersMade_ < readersWanted_) {
      // Made outside the lock; one that cannot be made leaves the run
      // with the connections it has.
      ++readersMade_;
      lock.unlock();
      std::string why;
      int error = 0;
      std::unique_ptr<Reader> reader = openReader(why, error);
      lock.lock();
      if (reader) {
        readers_.push_back(std::move(reader));
        return readers_.back().get();
      }
      readersWanted_ = --readersMade_;
      continue;
    }
    readerFreed_.wait(lock);
  }
}

void LibraryIndex::giveBack(Reader* reader) {
  {
    std::lock_guard lock(mutex_);
    free_.push_back(reader);
  }
  readerFreed_.notify_one();
}

void LibraryIndex::readFailed(Reader& reader) {
  std::lock_guard lock(mutex_);
  if (readProblem_.message.empty())
    readProblem_ = {path_ + ": cannot read the index: " + sqlite3_errmsg(reader.db.get()),
                    systemError(reader.db.get())};
}

bool LibraryIndex::readAtOrBefore(std::string_view directory, std::string_view name,
                                  std::string& bytes, std::vector<StoredRow>& rows) {
  if (newIndex_) return true;
  Reader* reader = borrow();
  sqlite3_stmt* statement = reader->atOrBefore.get();
  bindBytes(statement, 1, directory);
  bindBytes(statement, 2, name);
  bool more = false;
  const int step = readChunk(statement, bytes, rows, 1, more);
  if (step != SQLITE_DONE) readFailed(*reader);
  giveBack(reader);
  return step == SQLITE_DONE;
}

bool LibraryIndex::readAfter(std::string_view directory, std::string_view name, std::string_view before,
                             std::string& bytes, std::vector<StoredRow>& rows, bool& more) {
  more = false;
  if (newIndex_) return true;
  Reader* reader = borrow();
  sqlite3_stmt* statement = before.empty() ? reader->after.get() : reader->afterBefore.get();
  bindBytes(statement, 1, directory);
  bindBytes(statement, 2, name);
  if (!before.empty()) bindBytes(statement, 3, before);
  const int step = readChunk(statement, bytes, rows, kChunkRows, more);
  if (step != SQLITE_DONE) readFailed(*reader);
  giveBack(reader);
  return step == SQLITE_DONE;
}

bool LibraryIndex::deviceOfRows(std::string_view directory, std::int64_t& device) {
  if (newIndex_) return false;
  // The directory's own rows first, then those below it: "dir/" up to
  // "dir0" ('0' follows '/').
  std::string bytes;
  std::vector<StoredRow> rows;
  std::vector<FileEntry> entries;
  if (readAtOrBefore(directory, std::string_view("\xff\xff\xff\xff", 4), bytes, rows) && !rows.empty() &&
      decodeRow(mode_, directory, rows[0].first, rows[0].entries, rows[0].files, rows[0].sum, entries)) {
    device = entries.front().key.device;
    return true;
  }
  std::string from(directory), to(directory);
  if (directory != "/") from += '/', to += '0';
  else to = "0";
  Reader* reader = borrow();
  sqlite3_stmt* statement = reader->firstBelow.get();
  bindBytes(statement, 1, from);
  bindBytes(statement, 2, to);
  bool found = false;
  int step;
  while (!found && (step = sqlite3_step(statement)) == SQLITE_ROW) {
    const std::string_view dir = columnView(statement, 0);
    found = decodeRow(mode_, dir, columnView(statement, 1), columnView(statement, 2), columnView(statement, 3),
                      static_cast<std::uint64_t>(sqlite3_column_int64(statement, 4)), entries);
    if (found) device = entries.front().key.device;
  }
  sqlite3_reset(statement);
  giveBack(reader);
  return found;
}

bool LibraryIndex::directoriesBelow(std::string_view root, std::vector<std::string>& out) {
  // "root" and those that begin with "root/", all in [root, "root0").
  std::string to(root);
  if (root == "/") to = "0";
  else to += '0';
  const std::string below = root == "/" ? std::string(root) : std::string(root) + "/";
  out.clear();
  if (newIndex_) return true;
  Reader* reader = borrow();
  sqlite3_stmt* statement = reader->directories.get();
  bindBytes(statement, 1, root);
  bindBytes(statement, 2, to);
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    const std::string_view dir = columnView(statement, 0);
    if (dir == root || dir.starts_with(below)) out.emplace_back(dir);
  }
  sqlite3_reset(statement);
  if (step != SQLITE_DONE) readFailed(*reader);
  giveBack(reader);
  return step == SQLITE_DONE;
}

std::unique_ptr<HeldEntry> LibraryIndex::entryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return nullptr;
  const std::string directory = path.substr(0, slash == 0 ? 1 : slash);
  const std::string_view name = std::string_view(path).substr(slash + 1);
  auto held = std::make_unique<HeldEntry>();
  std::vector<StoredRow> rows;
  if (!readAtOrBefore(directory, name, held->bytes, rows) || rows.empty()) return nullptr;
  std::vector<FileEntry> entries;
  if (!decodeRow(mode_, directory, rows[0].first, rows[0].entries, rows[0].files, rows[0].sum, entries))
    return nullptr;  // damaged: the file is read again, and its row rewritten
  for (const FileEntry& entry : entries) {
    if (entry.name == name) {
      held->entry = entry;
      return held;
    }
  }
  return nullptr;
}

std::string LibraryIndex::noteDamaged(std::string_view directory, std::string_view first) {
  std::lock_guard lock(mutex_);
  if (!damaged_.emplace(std::string(directory), std::string(first)).second) return {};
  return path_ + ": a damaged row (of " + std::string(directory) + ", from " + std::string(first) +
         ") is not used; its files are read again";
}

// ---------------------------------------------------------------- RunRows

bool RunRows::load() {
  // Entries kept so far are those of the rows read, unchanged: those rows
  // stay as they are, and new rows, if any, begin after them.
  if (!changed_ && started_) {
    pending_.clear();
    prefixKept_ = true;
    keptBefore_.clear();
  }
  entries_.clear();
  next_ = 0;
  bool read = false;
  if (!started_) {
    started_ = true;
    after_ = from_;
    // The row before the run's first name may hold some of its names.
    if (!from_.empty()) {
      read = true;
      if (!index_.readAtOrBefore(directory_, from_, bytes_, rows_)) return more_ = false;
      if (rows_.empty()) {
        read = false;
      } else {
        after_.assign(rows_[0].first);
        // A row that begins before the run is the run before's to rewrite.
        if (rows_[0].first != from_) markChanged();
      }
    }
  }
  if (!read) {
    if (!index_.readAfter(directory_, after_, before_, bytes_, rows_, more_)) return more_ = false;
    if (!rows_.empty()) after_.assign(rows_.back().first);
  }
  if (prefixKept_ && keptBefore_.empty() && !rows_.empty()) keptBefore_.assign(rows_[0].first);
  for (const LibraryIndex::StoredRow& row : rows_) {
    if (decodeRow(index_.mode(), directory_, row.first, row.entries, row.files, row.sum, rowEntries_)) {
      entries_.insert(entries_.end(), rowEntries_.begin(), rowEntries_.end());
      continue;
    }
    markChanged();
    if (std::string line = index_.noteDamaged(directory_, row.first); !line.empty()) {
      damaged_.push_back(std::move(line));
    }
  }
  return !rows_.empty();
}

const FileEntry* RunRows::find(std::string_view name) {
  if (found_) markChanged();  // the entry found last was not kept: it goes
  found_ = false;
  for (;;) {
    while (next_ < entries_.size()) {
      const FileEntry& entry = entries_[next_];
      const int order = entry.name.compare(name);
      if (order > 0) return nullptr;
      ++next_;
      if (order == 0) {
        found_ = true;
        return &entry;
      }
      if (entry.name >= from_) {  // passed over: the file is gone
        markChanged();
        if (gone_) gone_(entry);
      }
    }
    if (started_ && !more_) return nullptr;
    load();
  }
}

void RunRows::markChanged() {
  if (changed_) return;
  changed_ = true;
  for (const FileEntry& entry : pending_) append(entry);
  pending_.clear();
}

void RunRows::keep(const FileEntry& entry) {
  found_ = false;
  if (changed_) {
    append(entry);
  } else {
    pending_.push_back(entry);
  }
}

void RunRows::append(const FileEntry& entry) {
  if (current_.count == kRowFiles || current_.bytes() >= kRowBytes) {
    sealRow(current_, index_.mode(), directory_);
    built_.push_back(std::move(current_));
    current_ = RowBytes{};
  }
  addEntry(current_, entry);
}

void RunRows::drain() {
  for (;;) {
    for (; next_ < entries_.size(); ++next_) {
      const FileEntry& entry = entries_[next_];
      if (entry.name < from_) continue;
      // A row that holds names of this run is rewritten, and one that
      // reaches past the run's end too; only this run's names are gone.
      markChanged();
      if (gone_ && (before_.empty() || entry.name < before_)) gone_(entry);
    }
    if (started_ && !more_) return;
    load();
  }
}

Change RunRows::finish() {
  if (found_) markChanged();
  found_ = false;
  if (gone_) drain();
  // Entries not met are of files gone.
  if (!changed_ && started_) {
    for (; next_ < entries_.size() && !changed_; ++next_) {
      if (entries_[next_].name >= from_) markChanged();
    }
    if (!changed_ && more_ && (load() || !entries_.empty())) markChanged();
  }
  if (current_.count > 0) {
    sealRow(current_, index_.mode(), directory_);
    built_.push_back(std::move(current_));
    current_ = RowBytes{};
  }
  Change change;
  if (!started_ && built_.empty()) changed_ = true;  // nothing read: rows may lie there
  if (!changed_ || (prefixKept_ && keptBefore_.empty() && built_.empty())) {
    // The rows are as they were (an unchanged prefix, and nothing after).
    change.kind = Change::Kind::None;
    return change;
  }
  change.kind = Change::Kind::Replace;
  change.directory = directory_;
  if (prefixKept_) {
    // Rows before the first one not kept whole stay.
    change.from = keptBefore_.empty() || (!built_.empty() && built_.front().first < keptBefore_)
                      ? built_.front().first
                      : std::move(keptBefore_);
  } else {
    change.from = std::move(from_);
  }
  change.before = std::move(before_);
  change.rows = std::move(built_);
  return change;
}

// ---------------------------------------------------------------- writing

bool LibraryIndex::submit(Change change) {
  const std::size_t bytes = change.bytes();
  std::unique_lock lock(queueMutex_);
  roomMade_.wait(lock, [&] { return writeFailed_ || queue_.empty() || queuedBytes_ + bytes <= kQueuedBytes; });
  if (writeFailed_ || closing_) return false;
  const bool wasEmpty = queue_.empty();
  queue_.push_back(std::move(change));
  queuedBytes_ += bytes;
  if (wasEmpty) changesCame_.notify_one();
  return true;
}

bool LibraryIndex::failed() {
  std::lock_guard lock(queueMutex_);
  return writeFailed_;
}

void LibraryIndex::writeLoop() {
  std::vector<Change> changes;
  Writer& w = *writer_;
  using Clock = std::chrono::steady_clock;
  for (;;) {
    // A new index is put in place after the run's first second, whether
    // changes come or not (its output may be stalled).
    bool putInPlace = false;
    {
      std::unique_lock lock(queueMutex_);
      while (queue_.empty() && !closing_) {
        if (fresh_ && Clock::now() >= putInPlaceBy_) {
          putInPlace = true;
          break;
        }
        if (w.inTransaction) {
          const auto idleUntil = Clock::now() + kIdleCommit;
          const auto until = fresh_ ? std::min(idleUntil, putInPlaceBy_) : idleUntil;
          if (changesCame_.wait_until(lock, until) == std::cv_status::no_timeout || !queue_.empty() ||
              closing_ || Clock::now() < idleUntil)
            continue;
          lock.unlock();
          const bool committed = w.commit();
          lock.lock();
          if (!committed) writeFailed_ = true;
        } else if (fresh_) {
          changesCame_.wait_until(lock, putInPlaceBy_);
        } else {
          changesCame_.wait(lock);
        }
      }
      if (!putInPlace) {
        if (queue_.empty()) return;
        changes.swap(queue_);
        queuedBytes_ = 0;
      }
    }
    bool ok = true;
    if (!putInPlace) {
      roomMade_.notify_all();
      for (Change& change : changes) {
        if (!(ok = apply(change))) break;
      }
      changes.clear();
      putInPlace = fresh_ && Clock::now() >= putInPlaceBy_;
    }
    if (ok && putInPlace) ok = w.commit() && publishFresh(true);
    if (!ok) {
      std::lock_guard lock(queueMutex_);
      writeFailed_ = true;
      queue_.clear();
      roomMade_.notify_all();
      return;
    }
  }
}

bool LibraryIndex::apply(Change& change) {
  Writer& w = *writer_;
  if (change.kind == Change::Kind::None || madeMeanwhile_) return true;
  if (!w.begin()) return false;
  auto insert = [&](const RowBytes& row) {
    sqlite3_stmt* s = w.insert.get();
    bindBytes(s, 1, change.directory);
    bindBytes(s, 2, row.first);
    bindBytes(s, 3, row.entries);
    sqlite3_bind_text64(s, 4, row.files.data(), row.files.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(s, 5, static_cast<std::int64_t>(row.sum));
    return w.step(s) && w.changed(1, row.bytes());
  };
  if (change.kind == Change::Kind::Replace) {
    sqlite3_stmt* s = change.before.empty() ? w.deleteFrom.get() : w.deleteFromBefore.get();
    bindBytes(s, 1, change.directory);
    bindBytes(s, 2, change.from);
    if (!change.before.empty()) bindBytes(s, 3, change.before);
    if (!w.step(s) || !w.changed(sqlite3_changes(w.db.get()))) return false;
    for (const RowBytes& row : change.rows) {
      if (!w.begin() || !insert(row)) return false;
    }
    return true;
  }
  // One file named as a PATH: the row that holds its name is rewritten
  // with its entry put in, replaced or taken out.
  const std::string& name = change.entry.name;
  sqlite3_stmt* s = w.atOrBefore.get();
  bindBytes(s, 1, change.directory);
  bindBytes(s, 2, name);
  std::string bytes;
  std::vector<StoredRow> rows;
  bool more = false;
  if (readChunk(s, bytes, rows, 1, more) != SQLITE_DONE) return w.fail();
  std::vector<FileEntry> entries;
  if (!rows.empty() &&
      !decodeRow(mode_, change.directory, rows[0].first, rows[0].entries, rows[0].files, rows[0].sum, entries))
    entries.clear();  // damaged: only this file's entry is kept
  const bool store = change.kind == Change::Kind::Store;
  std::vector<FileEntry> kept;
  bool placed = false;
  for (const FileEntry& entry : entries) {
    if (!placed && store && entry.name > name) {
      kept.push_back(change.entry.view());
      placed = true;
    }
    if (entry.name != name) kept.push_back(entry);
  }
  if (store && !placed) kept.push_back(change.entry.view());
  if (!rows.empty()) {
    sqlite3_stmt* d = w.deleteOne.get();
    bindBytes(d, 1, change.directory);
    bindBytes(d, 2, rows[0].first);
    if (!w.step(d) || !w.changed(1)) return false;
  }
  RowBytes row;
  for (const FileEntry& entry : kept) {
    if (row.count == kRowFiles || row.bytes() >= kRowBytes) {
      sealRow(row, mode_, change.directory);
      if (!w.begin() || !insert(row)) return false;
      row = RowBytes{};
    }
    addEntry(row, entry);
  }
  if (row.count > 0) {
    sealRow(row, mode_, change.directory);
    if (!w.begin() || !insert(row)) return false;
  }
  return true;
}

bool LibraryIndex::closeQueue() {
  {
    std::lock_guard lock(queueMutex_);
    closing_ = true;
  }
  changesCame_.notify_one();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(queueMutex_);
  return !writeFailed_;
}

bool LibraryIndex::belowUnreadable(std::string_view directory) const {
  if (unreadable_.empty()) return false;
  for (;;) {
    if (unreadable_.contains(directory)) return true;
    const std::size_t slash = directory.rfind('/');
    if (slash == std::string_view::npos || directory.size() == 1) return false;
    directory = directory.substr(0, slash == 0 ? 1 : slash);
  }
}

bool LibraryIndex::forgetUnlisted() {
  Writer& w = *writer_;
  // In order, each root once, a root within another one walked with it.
  std::sort(roots_.begin(), roots_.end());
  std::vector<std::string> outer;
  for (const std::string& root : roots_) {
    if (!outer.empty() && isWithin(root, outer.back())) continue;
    outer.push_back(root);
  }
  // The directories in [from, to) that the walk did not list (and that
  // are not below one it could not read), onto `gone`.
  std::vector<std::string> gone;
  auto unlisted = [&](std::string_view from, std::string_view to) {
    sqlite3_stmt* s = w.directoriesIn.get();
    bindBytes(s, 1, from);
    bindBytes(s, 2, to);
    int step;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
      const std::string_view directory = columnView(s, 0);
      if (!listed_.contains(directory) && !belowUnreadable(directory)) gone.emplace_back(directory);
    }
    sqlite3_reset(s);
    return step == SQLITE_DONE || w.fail();
  };
  for (const std::string& root : outer) {
    // The root itself, then the directories that begin with "root/" (up
    // to "root0", '0' following '/'), not "root-2" and the like between.
    gone.clear();
    if (!w.begin()) return false;
    if (root == "/") {
      if (!unlisted("/", "0")) return false;
    } else if (!unlisted(root, root + '\0') || !unlisted(root + '/', root + '0')) {
      return false;
    }
    for (const std::string& directory : gone) {
      for (;;) {
        if (!w.begin()) return false;
        const int room = kRowsPerTransaction - w.changes;
        sqlite3_stmt* s = w.deleteDirectory.get();
        bindBytes(s, 1, directory);
        sqlite3_bind_int(s, 2, room);
        if (!w.step(s)) return false;
        const int deleted = sqlite3_changes(w.db.get());
        if (!w.changed(deleted)) return false;
        if (deleted < room) break;
      }
    }
  }
  return true;
}

bool LibraryIndex::finish() {
  if (!closeQueue()) return false;
  if (!problem().message.empty()) return false;
  // A new index holds only what this run listed.
  return (newIndex_ || forgetUnlisted()) && writer_->commit() && publishFresh(false);
}

bool LibraryIndex::keepRecorded() { return closeQueue() && writer_->commit() && publishFresh(false); }

bool LibraryIndex::publishFresh(bool goOn) {
  if (!fresh_ || !writer_->db) return true;
  Writer& w = *writer_;
  // Put in place in the journal every later run uses, closed first so
  // that the sync finds all of it written.
  if (!execute(w.db.get(), "PRAGMA journal_mode = WAL")) return w.fail();
  w.close();
  w.fresh = nullptr;
  const FreshFile::Published published = fresh_->publish();
  const int error = errno;
  fresh_.reset();
  if (published == FreshFile::Published::Failed || published == FreshFile::Published::Unsynced) {
    w.errorNumber = error;
    w.problem = std::string(published == FreshFile::Published::Failed
                                ? "cannot put the index in place: "
                                : "the index is in place, but its directory cannot be synced: ") +
                std::strerror(error);
    return false;
  }
  // The run goes on in its index, or in the one another run made
  // meanwhile (this run's rows so far are gone with its build).
  return !goOn || reopenInPlace();
}

bool LibraryIndex::reopenInPlace() {
  Writer& w = *writer_;
  std::string why;
  int error = 0;
  w.db = connect(path_, waited_, why, error);
  sqlite3* db = w.db.get();
  auto failed = [&](const std::string& what, int cause) {
    w.problem = what;
    w.errorNumber = cause;
    w.close();
    return false;
  };
  if (db == nullptr) return failed("cannot update the index: " + why, error);
  // What the file is, before anything is written to it.
  std::int64_t applicationId = 0, version = 0, tables = 0;
  if (!execute(db, "BEGIN") || !readHeading(db, applicationId, version, tables) || !execute(db, "COMMIT"))
    return failed("cannot update the index: " + std::string(sqlite3_errmsg(db)), systemError(db));
  if (tables == 0) {
    // Made meanwhile by a program that is no run of ours (such as sqlite3
    // opening the name), and empty: the run writes no more rows; the next
    // run makes the file an index.
    w.close();
    madeMeanwhile_ = true;
    return true;
  }
  if (applicationId != kIndexApplicationId || version != kIndexVersion)
    return failed("not an id3sift index (made meanwhile by another program)", EINVAL);
  if (!setWalJournal(db, waited_) || !execute(db, kWalPragmas) || !w.prepareStatements(mode_))
    return failed("cannot update the index: " + std::string(sqlite3_errmsg(db)), systemError(db));
  return true;
}

IndexProblem LibraryIndex::problem() const {
  if (writer_ && !writer_->problem.empty()) return {path_ + ": " + writer_->problem, writer_->errorNumber};
  std::lock_guard lock(mutex_);
  return readProblem_;
}

}  // namespace id3sift::index
