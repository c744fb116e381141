// Unit tests of the library index's storage: a file's entry comes back as
// it was kept, byte for byte (report lines with a line left out and an
// empty one told apart, bytes that are not text, user texts by slot,
// times beyond 64-bit nanoseconds); a damaged row is never served; a run
// over a directory larger than a chunk reads its rows in name order and
// its change replaces them, the names not kept gone; runs that cut a
// directory elsewhere than the last run did still find every entry; a
// named file's entry goes into the row that holds its name; and the end of
// a run forgets the directories it did not list.
#include "index/library_index.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <thread>

#include "index/user_text_json.h"
#include "io/output.h"
#include "report/json_report.h"

namespace id3sift::index {

using report::FrameLine;
using report::ReportLines;
using walk::FileKey;
using walk::kUntrustedTime;

namespace {

namespace fs = std::filesystem;

ReportLines linesFor(int seed) {
  ReportLines lines;
  lines.frames[static_cast<std::size_t>(FrameLine::TYER)] = "noDate";
  lines.frames[static_cast<std::size_t>(FrameLine::TALB)] = "";  // printed, empty
  lines.frames[static_cast<std::size_t>(FrameLine::TIT2)] = "title " + std::to_string(seed);
  lines.userTexts = {{1, "Comment = hi"}, {3, std::string("\0\xff\"\\", 4)}};
  lines.userTextCount = 4;
  return lines;
}

NewEntry entryFor(const std::string& name, int seed) {
  NewEntry entry;
  entry.name = name;
  entry.key = {1, 100 + seed, 4096, {10413792000 + seed, 250000000}, kUntrustedTime};
  encodeLines(linesFor(seed), entry.data);
  beginElement(entry);
  appendRecord(entry, "{\"path\":\"\",\"TIT2\":\"title " + std::to_string(seed) + "\"}\n");
  endElement(entry, linesFor(seed).userTexts);  // not in the record: kept by slot
  return entry;
}

std::string described(const FileEntry& entry) {
  ReportLines lines;
  const bool decoded = decodeEntryLines(entry, lines);
  std::string text = std::string(entry.name) + " " + std::to_string(entry.key.inode) + " " +
                     std::to_string(entry.key.mtime.seconds) + " " + std::string(entry.record()) + (decoded ? "" : " undecoded");
  for (const auto& frame : lines.frames) text += frame ? "|[" + *frame + "]" : "|NULL";
  for (const auto& user : lines.userTexts) text += "|" + std::to_string(user.slot) + user.text;
  return text + "|of " + std::to_string(lines.userTextCount);
}

TEST(IndexRowBytes, AnEntryComesBackAsItWasKept) {
  const NewEntry entry = entryFor("a.mp3", 7);
  RowBytes row;
  addEntry(row, entry.view());
  const NewEntry second = entryFor("b\xff.mp3", 8);
  addEntry(row, second.view());
  sealRow(row, IndexMode::Report, "/music");
  std::vector<FileEntry> back;
  ASSERT_TRUE(decodeRow(IndexMode::Report, "/music", row.first, row.entries, row.files, row.sum, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(described(back[0]), described(entry.view()));
  EXPECT_EQ(described(back[1]), described(second.view()));
  EXPECT_EQ(back[0].record(), "{\"TIT2\":\"title 7\"}");
  ReportLines lines;
  ASSERT_TRUE(decodeEntryLines(back[0], lines));
  EXPECT_EQ(lines.frames, linesFor(7).frames);
  ASSERT_EQ(lines.userTexts.size(), 2u);
  EXPECT_EQ(lines.userTexts[1].slot, 3);
  EXPECT_EQ(lines.userTexts[1].text, std::string("\0\xff\"\\", 4));
  // The file list is JSON with each file's name, key and record.
  EXPECT_TRUE(row.files.starts_with("[{\"name\":\"a.mp3\",\"dev\":1,\"ino\":107,")) << row.files;
  EXPECT_NE(row.files.find("\"name\":\"base64:"), std::string::npos) << row.files;
}

TEST(IndexRowBytes, TheRecordIsTheLinePrintedWithoutItsPath) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"path\":\"\",\"TIT2\":\"x\"}\n", "{\"TIT2\":\"x\"}"},
      {"{\"path\":\"\"}\n", "{}"},
      {"{\"path\":\"\",\"TIT2\":\"a\\nb\"}", "{\"TIT2\":\"a\\nb\"}"},
      {"{\"path\":\"x\"}\n", ""},  // not printed for the path ""
      {"", ""},
  };
  for (const auto& [line, record] : cases) {
    NewEntry entry;
    entry.name = "n.mp3";
    beginElement(entry);
    appendRecord(entry, line);
    endElement(entry);
    EXPECT_EQ(entry.record(), record) << line;
    EXPECT_TRUE(entry.element.ends_with("\"record\":" + record + "}")) << entry.element;
  }
}

// The user texts are kept once: by their slots when the record writes
// them as the texts by slot would be written, else by slot beside it;
// either way they come back, and SQL's files.TXXX is the same object.
std::vector<std::pair<std::string, ReportLines>> textCases() {
  std::vector<std::pair<std::string, ReportLines>> cases;
  auto add = [&](const char* name, std::vector<report::UserTextLine> texts, int count) {
    ReportLines lines;
    lines.frames[static_cast<std::size_t>(FrameLine::TIT2)] = "t \"q\" \\";
    lines.userTexts = std::move(texts);
    lines.userTextCount = count;
    cases.emplace_back(name, std::move(lines));
  };
  add("none", {}, 0);
  add("text", {{1, "Comment = hi \"there\" \\"}, {4, "Caf\xc3\xa9"}}, 5);
  add("bytes", {{2, std::string("\0\xff\"\\", 4)}, {3, "base64:AAAA"}}, 3);
  add("a control byte", {{1, "ok"}, {2, "tab\there"}}, 2);
  add("DEL", {{9, "x\x7f"}}, 9);
  add("counted, none printed", {}, 3);
  return cases;
}

NewEntry entryOfLines(const std::string& name, const ReportLines& lines) {
  NewEntry entry;
  entry.name = name;
  encodeLines(lines, entry.data);
  beginElement(entry);
  io::StringOutput line;
  report::printJsonLine("", lines, line);
  appendRecord(entry, line.text());
  endElement(entry, lines.userTexts);
  return entry;
}

TEST(IndexRowBytes, UserTextsAreKeptOnceAndComeBack) {
  for (const auto& [name, lines] : textCases()) {
    SCOPED_TRACE(name);
    const NewEntry entry = entryOfLines("a.mp3", lines);
    const bool alike = name == "text" || name == "bytes";
    EXPECT_EQ(entry.element.find("\"slots\":[") != std::string::npos, alike) << entry.element;
    EXPECT_EQ(entry.view().userTexts().empty(), lines.userTexts.empty() || alike) << entry.element;
    ReportLines back;
    ASSERT_TRUE(decodeEntryLines(entry.view(), back));
    EXPECT_EQ(back.frames, lines.frames);
    EXPECT_EQ(back.userTextCount, lines.userTextCount);
    ASSERT_EQ(back.userTexts.size(), lines.userTexts.size());
    for (std::size_t k = 0; k < lines.userTexts.size(); ++k) {
      EXPECT_EQ(back.userTexts[k].slot, lines.userTexts[k].slot);
      EXPECT_EQ(back.userTexts[k].text, lines.userTexts[k].text);
    }
    // A record that does not give them back is refused.
    if (alike) {
      FileEntry cut = entry.view();
      cut.recordSize = 2;
      EXPECT_FALSE(decodeEntryLines(cut, back));
    }
  }
}

TEST(IndexRowBytes, EveryBitFlippedIsSeen) {
  const NewEntry entry = entryFor("a.mp3", 1);
  RowBytes row;
  addEntry(row, entry.view());
  sealRow(row, IndexMode::Report, "/d");
  std::vector<FileEntry> back;
  // The mode, the directory and the first name are part of what is checked.
  EXPECT_FALSE(decodeRow(IndexMode::Parse, "/d", row.first, row.entries, row.files, row.sum, back));
  EXPECT_FALSE(decodeRow(IndexMode::Report, "/e", row.first, row.entries, row.files, row.sum, back));
  for (std::string* part : {&row.entries, &row.files, &row.first}) {
    for (std::size_t bit = 0; bit < part->size() * 8; ++bit) {
      (*part)[bit / 8] = static_cast<char>((*part)[bit / 8] ^ (1 << (bit % 8)));
      EXPECT_FALSE(decodeRow(IndexMode::Report, "/d", row.first, row.entries, row.files, row.sum, back))
          << "bit " << bit;
      (*part)[bit / 8] = static_cast<char>((*part)[bit / 8] ^ (1 << (bit % 8)));
    }
  }
  EXPECT_TRUE(decodeRow(IndexMode::Report, "/d", row.first, row.entries, row.files, row.sum, back));
  EXPECT_FALSE(decodeRow(IndexMode::Report, "/d", row.first, row.entries, row.files, row.sum ^ 4, back));
}

class LibraryIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "id3sift-index-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    reopen();
  }
  void TearDown() override {
    index_.reset();
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  // The index and its journals removed: the next run makes a new one.
  void forget() {
    index_.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(directory_ / ("library.db" + std::string(suffix)));
    reopen();
  }
  void reopen() {
    if (index_) {
      ASSERT_TRUE(index_->keepRecorded());
    }
    index_.reset();
    IndexProblem problem;
    index_ = LibraryIndex::open((directory_ / "library.db").string(), 2, IndexMode::Report, problem);
    ASSERT_TRUE(index_) << problem.message;
  }

  // A run over `names` of `directory` from `from` to `before`: each entry
  // found is kept unless `rescan` says so (then a new one, of `seed`).
  // Returns the names found.
  std::vector<std::string> run(const std::string& directory, const std::vector<std::string>& names,
                               const std::string& from = {}, const std::string& before = {},
                               int seed = 0, bool rescan = false) {
    RunRows rows(*index_, directory, from, before);
    std::vector<std::string> found;
    for (const std::string& name : names) {
      const FileEntry* entry = rows.find(name);
      if (entry != nullptr && !rescan) {
        found.push_back(name);
        rows.keep(*entry);
      } else {
        if (entry != nullptr) found.push_back(name);
        const NewEntry made = entryFor(name, seed);
        rows.add(made.view());
      }
    }
    EXPECT_TRUE(index_->submit(rows.finish()));
    return found;
  }

  std::string sql(const std::string& query) {
    EXPECT_TRUE(index_->keepRecorded());
    index_.reset();
    sqlite3* db = nullptr;
    sqlite3_open((directory_ / "library.db").c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      text = std::string("error: ") + sqlite3_errmsg(db);
    } else {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* value = sqlite3_column_text(statement, 0);
        text += (text.empty() ? "" : ",") + std::string(value ? reinterpret_cast<const char*>(value) : "NULL");
      }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    reopen();
    return text;
  }

  fs::path directory_;
  std::unique_ptr<LibraryIndex> index_;
};

std::vector<std::string> numbered(int count, int step = 1) {
  std::vector<std::string> names;
  for (int k = 0; k < count; k += step) names.push_back("t" + std::to_string(10000 + k) + ".mp3");
  return names;
}

TEST_F(LibraryIndexTest, ARunReadsWhatTheLastOneKept) {
  const auto names = numbered(1000);
  EXPECT_TRUE(run("/lib/flat", names).empty());
  reopen();
  EXPECT_EQ(run("/lib/flat", names), names);
  // Rows of many files each (up to kRowFiles, or kRowBytes), the views
  // giving one row per file.
  EXPECT_LT(std::stoi(sql("SELECT count(*) FROM runs")), 100);
  EXPECT_EQ(sql("SELECT count(*) FROM files"), "1000");
  EXPECT_EQ(sql("SELECT CAST(path AS TEXT) || ' ' || TIT2 || ' ' || TXXXCount || ' ' || mtime_s"
                " FROM files WHERE name = CAST('t10007.mp3' AS BLOB)"),
            "/lib/flat/t10007.mp3 title 0 0 10413792000");
  EXPECT_EQ(sql("SELECT json_extract(TXXX, '$.\"1\"') FROM files LIMIT 1"), "Comment = hi");
  // Every other file gone: the run keeps only what it met.
  const auto half = numbered(1000, 2);
  EXPECT_EQ(run("/lib/flat", half), half);
  EXPECT_EQ(sql("SELECT count(*) FROM files"), "500");
}

TEST_F(LibraryIndexTest, TheViewsGiveTheUserTextsBySlotHoweverKept) {
  const auto cases = textCases();
  {
    RunRows rows(*index_, "/t", "", "");
    for (std::size_t k = 0; k < cases.size(); ++k) {
      ASSERT_EQ(rows.find("f" + std::to_string(k)), nullptr);
      rows.add(entryOfLines("f" + std::to_string(k), cases[k].second).view());
    }
    ASSERT_TRUE(index_->submit(rows.finish()));
  }
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].first);
    std::string expected = "NULL";
    if (!cases[k].second.userTexts.empty()) {
      expected.clear();
      encodeUserTexts(cases[k].second.userTexts, expected);
    }
    EXPECT_EQ(sql("SELECT TXXX FROM files WHERE name = CAST('f" + std::to_string(k) + "' AS BLOB)"), expected);
    EXPECT_EQ(sql("SELECT TXXXCount FROM files WHERE name = CAST('f" + std::to_string(k) + "' AS BLOB)"),
              std::to_string(cases[k].second.userTextCount));
  }
}

TEST_F(LibraryIndexTest, RunsCutElsewhereStillFindEveryEntry) {
  const auto names = numbered(300);
  run("/d", names);
  reopen();
  // Three runs whose bounds fall inside the rows of the last run.
  std::vector<std::string> found;
  const std::vector<std::size_t> cuts = {0, 70, 201, names.size()};
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const std::vector<std::string> part(names.begin() + static_cast<long>(cuts[k]),
                                        names.begin() + static_cast<long>(cuts[k + 1]));
    const auto got = run("/d", part, k == 0 ? "" : names[cuts[k]],
                         k + 2 == cuts.size() ? "" : names[cuts[k + 1]]);
    found.insert(found.end(), got.begin(), got.end());
  }
  EXPECT_EQ(found, names);
  EXPECT_EQ(sql("SELECT count(*) FROM files"), "300");
  reopen();
  EXPECT_EQ(run("/d", names), names);
}

// Rows of an unchanged run are not rebuilt; a change past the first
// chunks of rows read (16 rows of 64 files) leaves the rows before it as
// they are and rewrites the rest, and the next run finds every file.
TEST_F(LibraryIndexTest, AChangeLateInALargeDirectoryKeepsTheRowsBeforeIt) {
  const auto names = numbered(3000);
  struct Case {
    const char* name;
    std::string gone, added, rescanned;
    // Found, then neither kept nor read again: a file that cannot be read
    // now, or is no longer a regular file.
    std::string dropped = {};
  };
  const std::vector<Case> cases = {
      {"unchanged", "", "", ""},
      {"the last file gone", names.back(), "", ""},
      {"a file gone late", names[2500], "", ""},
      {"a file new between two chunks", "", "t11023x.mp3", ""},
      {"a file new at the end", "", "t99999.mp3", ""},
      {"a file read again", "", "", names[2100]},
      {"the first file gone", names.front(), "", ""},
      {"a file found early and not kept", "", "", "", names[5]},
      {"a file found late and not kept", "", "", "", names[2500]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run("/big", names);
    reopen();
    ASSERT_EQ(run("/big", names), names);
    const std::size_t rowsBefore = std::stoul(sql("SELECT count(*) FROM runs"));
    std::vector<std::string> now;
    {
      RunRows rows(*index_, "/big", "", "");
      std::vector<std::string> asked = names;
      if (!c.added.empty()) asked.push_back(c.added);
      std::sort(asked.begin(), asked.end());
      for (const std::string& name : asked) {
        if (name == c.gone) continue;
        if (name == c.dropped) {
          ASSERT_NE(rows.find(name), nullptr);
          continue;
        }
        now.push_back(name);
        const FileEntry* entry = rows.find(name);
        if (entry != nullptr && name != c.rescanned) {
          rows.keep(*entry);
        } else {
          rows.add(entryFor(name, 9).view());
        }
      }
      Change change = rows.finish();
      const bool same = c.gone.empty() && c.added.empty() && c.rescanned.empty() && c.dropped.empty();
      EXPECT_EQ(change.kind, same ? Change::Kind::None : Change::Kind::Replace);
      if (!c.rescanned.empty()) {
        // Only the rows from the chunk that holds the change are written.
        EXPECT_LE(change.rows.size() + 16, rowsBefore);
        EXPECT_GT(change.from, names.front());
      }
      ASSERT_TRUE(index_->submit(std::move(change)));
    }
    reopen();
    EXPECT_EQ(run("/big", now), now);
    EXPECT_EQ(sql("SELECT count(*) FROM files"), std::to_string(now.size()));
    EXPECT_EQ(sql("SELECT count(*) FROM files WHERE ino = 109"),
              c.added.empty() && c.rescanned.empty() ? "0" : "1");
    ASSERT_TRUE(index_->keepRecorded());
    index_.reset();
    fs::remove(directory_ / "library.db");
    reopen();
  }
}

TEST_F(LibraryIndexTest, ANamedFileGoesIntoTheRowThatHoldsItsName) {
  run("/d", {"b.mp3", "d.mp3"});
  for (const char* name : {"a.mp3", "c.mp3", "d.mp3"}) {
    Change change;
    change.kind = Change::Kind::Store;
    change.directory = "/d";
    change.entry = entryFor(name, 5);
    ASSERT_TRUE(index_->submit(std::move(change)));
  }
  Change forget;
  forget.kind = Change::Kind::Forget;
  forget.directory = "/d";
  forget.entry.name = "b.mp3";
  ASSERT_TRUE(index_->submit(std::move(forget)));
  EXPECT_EQ(sql("SELECT CAST(name AS TEXT) || ':' || ino FROM files ORDER BY name"),
            "a.mp3:105,c.mp3:105,d.mp3:105");
  ASSERT_TRUE(index_->entryOf("/d/c.mp3"));
  EXPECT_FALSE(index_->entryOf("/d/b.mp3"));
  EXPECT_EQ(run("/d", {"a.mp3", "c.mp3", "d.mp3"}).size(), 3u);
}

TEST_F(LibraryIndexTest, ADamagedRowIsNotServedAndIsRewritten) {
  const auto names = numbered(10);
  run("/d", names);
  EXPECT_EQ(sql("SELECT count(*) FROM files"), "10");
  index_.reset();
  {
    sqlite3* db = nullptr;
    sqlite3_open((directory_ / "library.db").c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE runs SET files = replace(files, 'title', 'titlf')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  reopen();
  {
    RunRows rows(*index_, "/d", "", "");
    EXPECT_EQ(rows.find(names[0]), nullptr);
    const auto lines = rows.takeDamaged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("damaged row (of /d, from t10000.mp3)"), std::string::npos) << lines[0];
  }
  EXPECT_TRUE(run("/d", names).empty());
  reopen();
  EXPECT_EQ(run("/d", names), names);
}

TEST_F(LibraryIndexTest, TheEndOfARunForgetsTheDirectoriesItDidNotList) {
  for (const char* directory : {"/m", "/m/a", "/m/a/x", "/m/b", "/m-2", "/n"}) run(directory, {"f.mp3"});
  ASSERT_TRUE(index_->keepRecorded());
  reopen();
  index_->walkRoot("/m");
  index_->listed("/m");
  index_->listed("/m/b");
  index_->unreadable("/m/a");
  ASSERT_TRUE(index_->finish());
  EXPECT_EQ(sql("SELECT group_concat(CAST(dir AS TEXT), ' ') FROM (SELECT dir FROM files ORDER BY dir)"),
            "/m /m-2 /m/a /m/a/x /m/b /n");
  index_->walkRoot("/m");
  index_->listed("/m");
  ASSERT_TRUE(index_->finish());
  EXPECT_EQ(sql("SELECT group_concat(CAST(dir AS TEXT), ' ') FROM (SELECT dir FROM files ORDER BY dir)"),
            "/m /m-2 /n");
}

// A new index is built under PATH-new and appears whole, in WAL mode, at
// the end of the run; one whose run ends without finish() (its output
// stopped) keeps its rows too. A second run that starts meanwhile builds
// PATH itself, and its index is the one that stays.
TEST_F(LibraryIndexTest, ANewIndexAppearsWholeAtTheEndOfItsRun) {
  const fs::path path = directory_ / "library.db", building = directory_ / "library.db-new";
  const auto names = numbered(300);
  run("/lib", names);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(building));
  ASSERT_TRUE(index_->finish());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(fs::exists(building));
  EXPECT_FALSE(fs::exists(directory_ / "library.db-wal"));
  EXPECT_EQ(sql("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(run("/lib", names), names);

  forget();
  run("/lib", names);
  index_.reset();  // no finish()
  reopen();
  EXPECT_EQ(run("/lib", names), names);

  forget();
  run("/lib", names);
  IndexProblem problem;
  // Waits for the first run's index to be put in place, after its first
  // second, and writes into it.
  auto second = LibraryIndex::open(path.string(), 2, IndexMode::Report, problem);
  ASSERT_TRUE(second) << problem.message;
  EXPECT_TRUE(fs::exists(path));
  {
    RunRows rows(*second, "/other", "", "");
    rows.add(entryFor("x.mp3", 1).view());
    EXPECT_TRUE(second->submit(rows.finish()));
  }
  ASSERT_TRUE(second->finish());
  second.reset();
  ASSERT_TRUE(index_->finish());
  EXPECT_FALSE(fs::exists(building));
  EXPECT_EQ(sql("SELECT group_concat(DISTINCT CAST(dir AS TEXT)) FROM files"), "/lib,/other");
}

// A first run that goes on past a second puts its index in place then,
// even while no changes come (its output stalled), and goes on in it, so
// that a run killed later keeps what it committed. Its connection there
// holds its lock: a reader that comes and goes meanwhile does not take
// the log away as if it were the last one.
TEST_F(LibraryIndexTest, ALongFirstRunPutsItsIndexInPlaceAndGoesOn) {
  const fs::path path = directory_ / "library.db";
  run("/lib/a", numbered(50));
  for (int k = 0; k < 500 && !fs::exists(path); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(fs::exists(directory_ / "library.db-new"));
  run("/lib/b", numbered(50));
  if (std::system("sqlite3 -version >/dev/null 2>&1") == 0) {  // the shell, where it is installed
    const std::string reader = "sqlite3 " + path.string() + " 'SELECT count(*) FROM files' >/dev/null";
    EXPECT_EQ(std::system(reader.c_str()), 0);
    EXPECT_TRUE(fs::exists(directory_ / "library.db-wal"));
  }
  run("/lib/c", numbered(50));
  ASSERT_TRUE(index_->finish());
  EXPECT_EQ(sql("SELECT count(*) FROM files"), "150");
  EXPECT_EQ(run("/lib/c", numbered(50)).size(), 50u);
}

// Another program makes a file at the index's name while a first run
// builds it aside: the run's build goes, and the file is left as it was
// made. An empty one (sqlite3 opening the name) becomes an index on the
// next run; a database of another program stops the run.
TEST_F(LibraryIndexTest, AFileMadeMeanwhileByAnotherProgramIsLeftAlone) {
  const fs::path path = directory_ / "library.db";
  for (const bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "another database" : "an empty file");
    forget();
    run("/lib/a", numbered(50));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    if (foreign) {
      EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE mine (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(db);
    const auto before = fs::file_size(path);
    for (int k = 0; k < 500 && fs::exists(directory_ / "library.db-new"); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (foreign) {
      EXPECT_FALSE(index_->finish());
      EXPECT_NE(index_->problem().message.find("not an id3sift index"), std::string::npos);
    } else {
      run("/lib/b", numbered(50));  // written nowhere
      EXPECT_TRUE(index_->finish());
    }
    index_.reset();
    EXPECT_FALSE(fs::exists(directory_ / "library.db-new"));
    EXPECT_EQ(fs::file_size(path), before);
  }
  fs::remove(path);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_close(db);
  reopen();
  run("/lib", numbered(20));
  ASSERT_TRUE(index_->finish());
  EXPECT_EQ(sql("SELECT count(*) FROM files"), "20");
}

// A log left beside a removed index is not read into a new one.
TEST_F(LibraryIndexTest, ALogLeftBesideARemovedIndexIsNotReadIntoANewOne) {
  const fs::path path = directory_ / "library.db";
  index_.reset();
  fs::remove(path);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  int persist = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE stale (x); INSERT INTO stale VALUES (1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  ASSERT_GT(fs::file_size(directory_ / "library.db-wal"), 0u);
  fs::remove(path);
  reopen();
  run("/lib", numbered(20));
  ASSERT_TRUE(index_->finish());
  EXPECT_EQ(sql("SELECT count(*) FROM files"), "20");
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name = 'stale'"), "0");
}

}  // namespace
}  // namespace id3sift::index
