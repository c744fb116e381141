#include "index/library_index.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "index/user_text_json.h"

namespace id3sift::index {

using report::kFrameLineCount;
using walk::RowView;
using walk::kMaxUserTextLines;
using walk::kUntrustedTime;

namespace {

// How long a run waits for another one that holds the index.
constexpr int kBusyTimeoutMs = 60000;

// The key columns of both tables, and the columns worked out from them for
// queries: the path, and the times in nanoseconds where they fit in 64 bits
// (from 1677-09-21 to 2262-04-11; NULL beyond).
#define ID3SIFT_KEY_COLUMNS                                                              \
  " dir BLOB NOT NULL, name BLOB NOT NULL,"                                              \
  " dev INTEGER NOT NULL, ino INTEGER NOT NULL, size INTEGER NOT NULL,"                  \
  " mtime_s INTEGER NOT NULL, mtime_nsec INTEGER NOT NULL,"                              \
  " ctime_s INTEGER NOT NULL, ctime_nsec INTEGER NOT NULL,"
#define ID3SIFT_DERIVED_COLUMNS                                                          \
  " path BLOB GENERATED ALWAYS AS (CAST("                                               \
  " CASE WHEN dir = x'2f' THEN dir || name ELSE dir || x'2f' || name END AS BLOB)) VIRTUAL," \
  " mtime_ns INTEGER GENERATED ALWAYS AS (CASE WHEN mtime_s BETWEEN -9223372036"         \
  " AND 9223372035 THEN mtime_s * 1000000000 + mtime_nsec END) VIRTUAL,"                 \
  " ctime_ns INTEGER GENERATED ALWAYS AS (CASE WHEN ctime_nsec < 0 THEN -1"              \
  " WHEN ctime_s BETWEEN -9223372036 AND 9223372035"                                     \
  " THEN ctime_s * 1000000000 + ctime_nsec END) VIRTUAL,"

constexpr char kSchema[] =
    "CREATE TABLE files (" ID3SIFT_KEY_COLUMNS
    " TDRC BLOB, TYER BLOB, TALB BLOB, TIT2 BLOB, TPE1 BLOB, TSSE BLOB, APIC BLOB,"
    " TXXXCount INTEGER NOT NULL, TXXX TEXT," ID3SIFT_DERIVED_COLUMNS
    " PRIMARY KEY (dir, name)) WITHOUT ROWID;"
    "CREATE TABLE parses (" ID3SIFT_KEY_COLUMNS
    " record BLOB NOT NULL," ID3SIFT_DERIVED_COLUMNS
    " PRIMARY KEY (dir, name)) WITHOUT ROWID;";

// Everything an older index may hold.
constexpr char kDropAll[] =
    "DROP TABLE IF EXISTS user_texts; DROP TABLE IF EXISTS files; DROP TABLE IF EXISTS parses;";

constexpr const char* kTable[] = {"files", "parses"};
constexpr const char* kKeyColumns = "dev, ino, size, mtime_s, mtime_nsec, ctime_s, ctime_nsec";
constexpr const char* kRowColumns[] = {
    "TDRC, TYER, TALB, TIT2, TPE1, TSSE, APIC, TXXXCount, TXXX", "record"};
constexpr int kFirstKeyColumn = 1;
constexpr int kFirstRowColumn = 8;

int modeIndex(IndexMode mode) { return mode == IndexMode::Report ? 0 : 1; }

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
  return data == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(data),
                                                                 static_cast<std::size_t>(size));
}

std::string columnBytes(sqlite3_stmt* statement, int column) {
  return std::string(columnView(statement, column));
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

// Collects the decoded user texts of the row being read.
class TextCollector final : public UserTextBytes {
 public:
  TextCollector(std::vector<std::pair<int, std::pair<std::uint32_t, std::uint32_t>>>& into)
      : into_(into) {}
  bool text(int slot, std::size_t begin, std::size_t size) override {
    if (count_ == kMaxUserTextLines || slot <= last_) return false;
    last_ = slot;
    ++count_;
    into_.push_back({slot, {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(size)}});
    return true;
  }

 private:
  std::vector<std::pair<int, std::pair<std::uint32_t, std::uint32_t>>>& into_;
  std::size_t count_ = 0;
  int last_ = 0;
};

}  // namespace

void SqliteCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void SqliteCloser::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

// ---------------------------------------------------------------- rows

RowView RowChunk::view(std::size_t k) const {
  const Entry& entry = entries_[k];
  const auto span = [&](Span s) { return std::string_view(*bytes_).substr(s.begin, s.size); };
  RowView row;
  row.name = span(entry.name);
  row.key = entry.key;
  for (std::size_t f = 0; f < kFrameLineCount; ++f) row.frames[f] = span(entry.frames[f]);
  row.framesPresent = entry.framesPresent;
  row.userTextLines = entry.textCount;
  for (std::uint32_t t = 0; t < entry.textCount; ++t) {
    const Text& text = texts_[entry.firstText + t];
    row.userTexts[t] = {text.slot, span(text.text)};
  }
  row.userTextCount = entry.userTextCount;
  row.record = span(entry.record);
  return row;
}

void RowChunk::clear() {
  if (bytes_.use_count() == 1) {
    bytes_->clear();
  } else {
    // Rows handed on still point into the old bytes.
    const std::size_t capacity = bytes_->capacity();
    bytes_ = std::make_shared<std::string>();
    bytes_->reserve(capacity);
  }
  entries_.clear();
  texts_.clear();
}

// ---------------------------------------------------------------- reader

IndexReader::IndexReader(Connection db) : db_(std::move(db)) {}

// Prepared when first used: a run uses the statements of one mode.
Statement& IndexReader::statement(Statement& slot, const std::string& sql) {
  if (!slot) slot = prepare(db_.get(), sql);
  return slot;
}

bool IndexReader::fail() {
  if (problem_.empty()) problem_ = std::string("cannot read the index: ") + sqlite3_errmsg(db_.get());
  return false;
}

namespace {

// Appends the row at `statement` to the chunk's buffers; false when its
// stored values are not ones this program writes (it is then left out, so
// the file is read again).
bool appendRow(sqlite3_stmt* statement, IndexMode mode, std::string& bytes, auto& entry,
               std::vector<std::pair<int, std::pair<std::uint32_t, std::uint32_t>>>& texts) {
  const auto append = [&](std::string_view value) {
    const auto begin = static_cast<std::uint32_t>(bytes.size());
    bytes.append(value);
    return decltype(entry.name){begin, static_cast<std::uint32_t>(value.size())};
  };
  entry.name = append(columnView(statement, 0));
  std::int64_t key[7];
  for (int k = 0; k < 7; ++k) key[k] = sqlite3_column_int64(statement, kFirstKeyColumn + k);
  entry.key = {key[0], key[1], key[2], {key[3], key[4]}, {key[5], key[6]}};
  if (mode == IndexMode::Parse) {
    entry.record = append(columnView(statement, kFirstRowColumn));
    return true;
  }
  entry.framesPresent = 0;
  for (std::size_t f = 0; f < kFrameLineCount; ++f) {
    const int column = kFirstRowColumn + static_cast<int>(f);
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
      entry.frames[f] = {};
    } else {
      entry.frames[f] = append(columnView(statement, column));
      entry.framesPresent |= 1u << f;
    }
  }
  const int countColumn = kFirstRowColumn + static_cast<int>(kFrameLineCount);
  entry.userTextCount = sqlite3_column_int(statement, countColumn);
  if (sqlite3_column_type(statement, countColumn + 1) == SQLITE_NULL) return true;
  const auto* json = reinterpret_cast<const char*>(sqlite3_column_text(statement, countColumn + 1));
  const std::string_view text(json == nullptr ? "" : json,
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, countColumn + 1)));
  TextCollector collector(texts);
  return decodeUserTexts(text, bytes, collector);
}

}  // namespace

namespace {

std::string selectRows(int m, const char* where) {
  return std::string("SELECT name, ") + kKeyColumns + ", " + kRowColumns[m] + " FROM " +
         kTable[m] + " WHERE dir = ?1 AND " + where;
}

}  // namespace

bool IndexReader::readChunk(IndexMode mode, std::string_view directory, std::string_view from,
                            std::string_view before, RowChunk& chunk, bool& more) {
  chunk.clear();
  more = false;
  const int m = modeIndex(mode);
  sqlite3_stmt* statement =
      before.empty()
          ? this->statement(from_[m], selectRows(m, "name >= ?2 ORDER BY name")).get()
          : this->statement(fromBefore_[m], selectRows(m, "name >= ?2 AND name < ?3 ORDER BY name"))
                .get();
  if (statement == nullptr) return fail();
  bindBytes(statement, 1, directory);
  bindBytes(statement, 2, from);
  if (!before.empty()) bindBytes(statement, 3, before);
  std::vector<std::pair<int, std::pair<std::uint32_t, std::uint32_t>>> texts;
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    if (chunk.entries_.size() == kChunkRows || chunk.bytes_->size() >= kChunkBytes) {
      more = true;
      step = SQLITE_DONE;
      break;
    }
    RowChunk::Entry entry;
    texts.clear();
    const std::size_t mark = chunk.bytes_->size();
    if (!appendRow(statement, mode, *chunk.bytes_, entry, texts)) {
      // Not one of ours: passed over as if it were not there... but its
      // name must still be seen, so that the cursor moves past it.
      chunk.bytes_->resize(mark);
      entry = {};
      entry.name = {static_cast<std::uint32_t>(mark),
                    static_cast<std::uint32_t>(columnView(statement, 0).size())};
      chunk.bytes_->append(columnView(statement, 0));
      entry.key.ctime = kUntrustedTime;  // never matches: the file is read again
    } else {
      entry.firstText = static_cast<std::uint32_t>(chunk.texts_.size());
      entry.textCount = static_cast<std::uint32_t>(texts.size());
      for (const auto& [slot, span] : texts) chunk.texts_.push_back({slot, {span.first, span.second}});
    }
    chunk.entries_.push_back(entry);
  }
  sqlite3_reset(statement);
  if (step != SQLITE_DONE) {
    chunk.clear();
    return fail();
  }
  return true;
}

bool IndexReader::readRow(IndexMode mode, std::string_view directory, std::string_view name,
                          RowChunk& chunk) {
  chunk.clear();
  const int m = modeIndex(mode);
  sqlite3_stmt* statement = this->statement(point_[m], selectRows(m, "name = ?2")).get();
  if (statement == nullptr) return fail();
  bindBytes(statement, 1, directory);
  bindBytes(statement, 2, name);
  std::vector<std::pair<int, std::pair<std::uint32_t, std::uint32_t>>> texts;
  int step = sqlite3_step(statement);
  if (step == SQLITE_ROW) {
    RowChunk::Entry entry;
    if (appendRow(statement, mode, *chunk.bytes_, entry, texts)) {
      entry.textCount = static_cast<std::uint32_t>(texts.size());
      for (const auto& [slot, span] : texts) chunk.texts_.push_back({slot, {span.first, span.second}});
      chunk.entries_.push_back(entry);
    } else {
      chunk.clear();
    }
    step = SQLITE_DONE;
  }
  sqlite3_reset(statement);
  if (step != SQLITE_DONE) {
    chunk.clear();
    return fail();
  }
  return true;
}

// ---------------------------------------------------------------- cursor

bool DirectoryCursor::settle(ChunkSource& source) {
  if (failed_) return false;
  if (taken_) {
    ++next_;
    taken_ = false;
  }
  if (next_ < chunk_.size()) return true;
  if (!more_) return false;
  next_ = 0;
  if (!source.readChunk(mode_, directory_, from_, before_, chunk_, more_)) {
    failed_ = true;
    more_ = false;
    return false;
  }
  if (chunk_.size() == 0) return false;
  // The next chunk begins just after this one's last name ("\0" is in no
  // name, so nothing lies between the two).
  from_.assign(chunk_.name(chunk_.size() - 1));
  from_ += '\0';
  return true;
}

// ---------------------------------------------------------------- writer

IndexWriter::IndexWriter(Connection db) : db_(std::move(db)) {
  for (int m = 0; m < 2; ++m) {
    const std::string table = kTable[m];
    const int values = m == 0 ? 18 : 10;
    std::string placeholders;
    for (int k = 1; k <= values; ++k) placeholders += (k > 1 ? ", ?" : "?") + std::to_string(k);
    upsert_[m] = prepare(db_.get(), "INSERT OR REPLACE INTO " + table + " (dir, name, " +
                                        kKeyColumns + ", " + kRowColumns[m] + ") VALUES (" +
                                        placeholders + ")");
    delete_[m] = prepare(db_.get(), "DELETE FROM " + table + " WHERE dir = ?1 AND name = ?2");
    deleteSome_[m] = prepare(db_.get(), "DELETE FROM " + table +
                                            " WHERE dir = ?1 AND name IN (SELECT name FROM " +
                                            table + " WHERE dir = ?1 ORDER BY name LIMIT ?2)");
    nextDirectory_[m] =
        prepare(db_.get(), "SELECT dir FROM " + table + " WHERE dir >= ?1 ORDER BY dir LIMIT 1");
    nextDirectoryAfter_[m] =
        prepare(db_.get(), "SELECT dir FROM " + table + " WHERE dir > ?1 ORDER BY dir LIMIT 1");
  }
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
  for (int m = 0; m < 2; ++m) {
    if (!upsert_[m] || !delete_[m] || !deleteSome_[m] || !nextDirectory_[m] ||
        !nextDirectoryAfter_[m])
      return fail();
  }
  if (inTransaction_) return true;
  if (!execute(db_.get(), "BEGIN IMMEDIATE")) return fail();
  inTransaction_ = true;
  changes_ = 0;
  return true;
}

bool IndexWriter::changed(int rows) {
  changes_ += rows;
  return changes_ < kRowsPerTransaction || commit();
}

bool IndexWriter::commit() {
  if (!problem_.empty()) return false;
  if (!inTransaction_) return true;
  if (!execute(db_.get(), "COMMIT")) return fail();
  inTransaction_ = false;
  changes_ = 0;
  return true;
}

bool IndexWriter::forget(IndexMode mode, std::string_view directory, std::string_view name) {
  if (!begin()) return false;
  sqlite3_stmt* statement = delete_[modeIndex(mode)].get();
  bindBytes(statement, 1, directory);
  bindBytes(statement, 2, name);
  const int step = sqlite3_step(statement);
  sqlite3_reset(statement);
  if (step != SQLITE_DONE) return fail();
  return changed(sqlite3_changes(db_.get()));
}

bool IndexWriter::forgetDirectory(IndexMode mode, std::string_view directory) {
  sqlite3_stmt* statement = deleteSome_[modeIndex(mode)].get();
  for (;;) {
    if (!begin()) return false;
    // No more than the transaction has room for.
    const int room = kRowsPerTransaction - changes_;
    bindBytes(statement, 1, directory);
    sqlite3_bind_int(statement, 2, room);
    const int step = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (step != SQLITE_DONE) return fail();
    const int deleted = sqlite3_changes(db_.get());
    if (!changed(deleted)) return false;
    if (deleted < room) return true;
  }
}

bool IndexWriter::store(const IndexRow& row) {
  if (!begin()) return false;
  const int m = modeIndex(row.mode);
  sqlite3_stmt* insert = upsert_[m].get();
  bindBytes(insert, 1, row.directory);
  bindBytes(insert, 2, row.name);
  const std::int64_t key[] = {row.key.device,        row.key.inode,       row.key.size,
                              row.key.mtime.seconds, row.key.mtime.nanoseconds,
                              row.key.ctime.seconds, row.key.ctime.nanoseconds};
  for (int k = 0; k < 7; ++k) sqlite3_bind_int64(insert, 3 + k, key[k]);
  if (row.mode == IndexMode::Parse) {
    bindBytes(insert, 10, row.record);
  } else {
    for (std::size_t k = 0; k < kFrameLineCount; ++k) {
      const int column = 10 + static_cast<int>(k);
      if (row.lines.frames[k]) {
        bindBytes(insert, column, *row.lines.frames[k]);
      } else {
        sqlite3_bind_null(insert, column);
      }
    }
    sqlite3_bind_int(insert, 17, row.lines.userTextCount);
    if (row.lines.userTexts.empty() && row.userTextsJson.empty()) {
      sqlite3_bind_null(insert, 18);
    } else {
      const std::string* json = &row.userTextsJson;
      if (json->empty()) {
        json_.clear();
        encodeUserTexts(row.lines.userTexts, json_);
        json = &json_;
      }
      sqlite3_bind_text64(insert, 18, json->data(), json->size(), SQLITE_STATIC, SQLITE_UTF8);
    }
  }
  const int step = sqlite3_step(insert);
  sqlite3_reset(insert);
  if (step != SQLITE_DONE) return fail();
  return changed(1);
}

bool IndexWriter::nextDirectory(IndexMode mode, std::string_view from, bool inclusive,
                                std::string& directory, bool& found) {
  found = false;
  if (!begin()) return false;
  sqlite3_stmt* statement =
      (inclusive ? nextDirectory_ : nextDirectoryAfter_)[modeIndex(mode)].get();
  bindBytes(statement, 1, from);
  int step = sqlite3_step(statement);
  if (step == SQLITE_ROW) {
    directory.assign(columnView(statement, 0));
    found = true;
    step = SQLITE_DONE;
  }
  sqlite3_reset(statement);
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
    // Every column the run reads and writes is there, and the first and
    // last rows of each table can be read: a check that costs a few pages,
    // not a pass over the whole file on every run (damage deeper inside
    // stops the run where it is met).
    const auto probe = [&](int m, const char* order) {
      Statement statement =
          prepare(db, std::string("SELECT dir, name, ") + kKeyColumns + ", " + kRowColumns[m] +
                          ", path, mtime_ns, ctime_ns FROM " + kTable[m] + " ORDER BY dir " +
                          order + ", name " + order + " LIMIT 1");
      if (!statement) return false;
      const int step = sqlite3_step(statement.get());
      return step == SQLITE_ROW || step == SQLITE_DONE;
    };
    for (int m = 0; m < 2; ++m) {
      if (!probe(m, "ASC") || !probe(m, "DESC"))
        return sqliteProblem("damaged index, or not an id3sift index");
    }
  }
  // Rows of up to some 16 KiB (long user texts) fit on pages of this size
  // without overflow pages, and a directory's rows on a page or two; the
  // size takes effect only while the file is empty.
  if (tables == 0 && !execute(db, "PRAGMA page_size = 65536"))
    return sqliteProblem("cannot write the index");
  if (!setWalJournal(db) || !execute(db, "PRAGMA synchronous = NORMAL") ||
      !execute(db, "PRAGMA wal_autocheckpoint = 16384") ||
      // Rows come mostly in key order, so a small cache holds the pages
      // being filled.
      !execute(db, "PRAGMA cache_size = -1024") ||
      // Debian's SQLite zeroes every byte it frees by default; the index
      // holds nothing secret, and zeroing costs a page's memset at every
      // split of a 64 KiB page.
      !execute(db, "PRAGMA secure_delete = OFF")) {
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
    const std::string rebuild = std::string(kDropAll) + kSchema + "PRAGMA application_id = " +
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

}  // namespace id3sift::index
