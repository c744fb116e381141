// Unit tests of the library index's storage: a row comes back as it was
// stored, byte for byte (a line left out and an empty one told apart,
// bytes that are not text, user texts in slot order, times beyond 64-bit
// nanoseconds), through a cursor and by name; a cursor walks a directory
// larger than its chunk in name order and passes the rows not asked for;
// a new scan replaces its row; rows go one by one or a directory at a
// time; and every change reaches other connections in transactions of at
// most kRowsPerTransaction rows.
#include "index/library_index.h"

#include "index/index_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>

#include "walk/absolute_path.h"

namespace id3sift::index {

using report::FrameLine;
using report::ReportLines;
using report::UserTextLine;
using walk::FileKey;
using walk::RowView;
using walk::assignLines;
using walk::kUntrustedTime;

namespace {

namespace fs = std::filesystem;

class LibraryIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "id3sift-index-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    std::string problem;
    ASSERT_TRUE(openLibraryIndex((directory_ / "library.db").string(), 1, index_, problem))
        << problem;
  }
  void TearDown() override {
    index_ = {};
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  static IndexRow row(const std::string& directory, const std::string& name, int seed) {
    IndexRow row;
    row.directory = directory;
    row.name = name;
    row.key = {1, 100 + seed, 4096, {1'700'000'000 + seed, 5}, kUntrustedTime};
    row.lines.frames[static_cast<std::size_t>(FrameLine::TYER)] = "noDate";
    row.lines.frames[static_cast<std::size_t>(FrameLine::TIT2)] = "title " + std::to_string(seed);
    return row;
  }

  // Everything a row holds, as one comparable text.
  static std::string described(const FileKey& key, const ReportLines& lines) {
    std::string text = std::to_string(key.device) + " " + std::to_string(key.inode) + " " +
                       std::to_string(key.size) + " " + std::to_string(key.mtime.seconds) + "." +
                       std::to_string(key.mtime.nanoseconds) + " " +
                       std::to_string(key.ctime.seconds) + "." +
                       std::to_string(key.ctime.nanoseconds);
    for (const auto& frame : lines.frames) text += frame ? "|[" + *frame + "]" : "|NULL";
    for (const UserTextLine& user : lines.userTexts)
      text += "|" + std::to_string(user.slot) + "[" + user.text + "]";
    return text + "|of " + std::to_string(lines.userTextCount);
  }
  static std::string described(const IndexRow& row) { return described(row.key, row.lines); }
  static std::string described(const RowView& view) {
    ReportLines lines;
    assignLines(view, lines);
    return described(view.key, lines);
  }

  // The names of a directory's rows, as a cursor passes them all.
  std::vector<std::string> namesIn(const std::string& directory, IndexReader* reader = nullptr) {
    if (reader == nullptr) reader = &index_.walkReader;
    DirectoryCursor cursor(directory, IndexMode::Report);
    std::vector<std::string> names;
    EXPECT_TRUE(cursor.finish(*reader, [&](std::string_view name) { names.emplace_back(name); }))
        << reader->problem();
    return names;
  }

  std::string rowOf(const std::string& directory, const std::string& name) {
    RowChunk chunk;
    EXPECT_TRUE(index_.walkReader.readRow(IndexMode::Report, directory, name, chunk));
    return chunk.size() == 0 ? "none" : described(chunk.view(0));
  }

  fs::path directory_;
  LibraryIndex index_;
};

TEST_F(LibraryIndexTest, ARowComesBackAsItWasStored) {
  IndexRow full = row("/music/a", "one.mp3", 1);
  // Times of the years 2554 and 1400: beyond 64-bit nanoseconds, kept exactly.
  full.key = {-5, std::int64_t{1} << 62, 0, {18'000'000'000, 999'999'999}, {-17'987'000'000, 0}};
  full.lines.frames[static_cast<std::size_t>(FrameLine::TDRC)] = "";  // printed, but empty
  full.lines.frames[static_cast<std::size_t>(FrameLine::TALB)] = std::string("\0\xff\x01 x\n", 6);
  full.lines.userTexts = {{1, "Comment = hi \"there\"\\"}, {3, ""}, {4, std::string("\0b\xc3\xa9\xff", 5)}};
  full.lines.userTextCount = 5;
  const IndexRow plain = row("/music/a", "two.mp3", 2);
  const IndexRow elsewhere = row("/music/a/deeper", "one.mp3", 3);
  IndexWriter& writer = index_.writer;
  ASSERT_TRUE(writer.store(full) && writer.store(plain) && writer.store(elsewhere) &&
              writer.commit())
      << writer.problem();

  for (IndexReader* reader : {&index_.walkReader, &index_.workerReaders.at(0)}) {
    DirectoryCursor cursor("/music/a", IndexMode::Report);
    std::vector<std::string> passed;
    const auto pass = [&](std::string_view name) { passed.emplace_back(name); };
    const RowView* one = cursor.find(*reader, "one.mp3", pass);
    ASSERT_NE(one, nullptr) << reader->problem();
    EXPECT_EQ(described(*one), described(full));
    EXPECT_EQ(cursor.find(*reader, "three.mp3", pass), nullptr);
    const RowView* two = cursor.find(*reader, "two.mp3", pass);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(described(*two), described(plain));
    EXPECT_TRUE(cursor.finish(*reader, pass));
    EXPECT_EQ(passed, std::vector<std::string>{});
    EXPECT_EQ(reader->problem(), "");
  }
  EXPECT_EQ(rowOf("/music/a", "one.mp3"), described(full));
  EXPECT_EQ(rowOf("/music/a", "three.mp3"), "none");
  EXPECT_EQ(rowOf("/music/a", "deeper"), "none");
  // The root directory names its files with a single slash.
  ASSERT_TRUE(writer.store(row("/", "top.mp3", 4)) && writer.commit());
  EXPECT_EQ(namesIn("/"), std::vector<std::string>{"top.mp3"});
}

TEST_F(LibraryIndexTest, ACursorWalksALargeDirectoryInNameOrder) {
  IndexWriter& writer = index_.writer;
  // More rows than a chunk holds, names that sort differently as signed
  // bytes, and a directory whose name extends this one's.
  std::vector<std::string> names;
  for (int k = 0; k < 700; ++k) names.push_back("f" + std::to_string(1000 + k) + ".mp3");
  names.push_back("\xc3\xa9.mp3");
  names.push_back("Z.mp3");
  for (std::size_t k = 0; k < names.size(); ++k)
    ASSERT_TRUE(writer.store(row("/big", names[k], static_cast<int>(k))));
  ASSERT_TRUE(writer.store(row("/big2", "a.mp3", 1)) && writer.store(row("/big/sub", "a.mp3", 2)) &&
              writer.commit());
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return std::string_view(a).compare(b) < 0;
  });
  EXPECT_EQ(namesIn("/big"), sorted);
  EXPECT_EQ(sorted.front(), "Z.mp3");
  EXPECT_EQ(sorted.back(), "\xc3\xa9.mp3");

  // Every third name asked for; the others are passed, each once, in order.
  DirectoryCursor cursor("/big", IndexMode::Report);
  std::vector<std::string> passed, expectedPassed;
  const auto pass = [&](std::string_view name) { passed.emplace_back(name); };
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    if (k % 3 != 0) {
      expectedPassed.push_back(sorted[k]);
      continue;
    }
    const RowView* found = cursor.find(index_.walkReader, sorted[k] , pass);
    ASSERT_NE(found, nullptr) << sorted[k];
    EXPECT_EQ(found->name, sorted[k]);
    // A name between rows is not there, and passes nothing.
    EXPECT_EQ(cursor.find(index_.walkReader, sorted[k] + "x", pass), nullptr);
  }
  EXPECT_TRUE(cursor.finish(index_.walkReader, pass));
  EXPECT_EQ(passed, expectedPassed);
}

TEST_F(LibraryIndexTest, RowsAreReplacedAndForgotten) {
  IndexWriter& writer = index_.writer;
  IndexRow first = row("/m", "a.mp3", 1);
  first.lines.userTexts = {{1, "old"}, {2, "older"}};
  first.lines.userTextCount = 2;
  ASSERT_TRUE(writer.store(first) && writer.store(row("/m", "b.mp3", 2)) &&
              writer.store(row("/m/sub", "c.mp3", 3)) && writer.store(row("/n", "d.mp3", 4)));
  // A new scan of the same file: its row, user texts and all, replaces the old.
  const IndexRow second = row("/m", "a.mp3", 5);
  ASSERT_TRUE(writer.store(second) && writer.commit());
  EXPECT_EQ(rowOf("/m", "a.mp3"), described(second));

  std::vector<std::string> directories;
  std::string directory;
  bool found = true;
  for (bool inclusive = true; found; inclusive = false) {
    ASSERT_TRUE(writer.nextDirectory(IndexMode::Report, directory, inclusive, directory, found));
    if (found) directories.push_back(directory);
  }
  EXPECT_EQ(directories, (std::vector<std::string>{"/m", "/m/sub", "/n"}));

  ASSERT_TRUE(writer.forget(IndexMode::Report, "/m", "b.mp3") &&
              writer.forget(IndexMode::Report, "/m", "not-there.mp3") && writer.commit());
  EXPECT_EQ(namesIn("/m"), std::vector<std::string>{"a.mp3"});
  // A directory's rows go, not those of the directories below it, nor
  // the other mode's rows.
  IndexRow parsed = row("/m", "a.mp3", 6);
  parsed.mode = IndexMode::Parse;
  parsed.record = "{\"record\":1}";
  ASSERT_TRUE(writer.store(parsed));
  ASSERT_TRUE(writer.forgetDirectory(IndexMode::Report, "/m") && writer.commit());
  EXPECT_EQ(namesIn("/m"), std::vector<std::string>());
  EXPECT_EQ(namesIn("/m/sub"), std::vector<std::string>{"c.mp3"});
  EXPECT_EQ(namesIn("/n"), std::vector<std::string>{"d.mp3"});
  RowChunk chunk;
  ASSERT_TRUE(index_.walkReader.readRow(IndexMode::Parse, "/m", "a.mp3", chunk));
  ASSERT_EQ(chunk.size(), 1u);
  EXPECT_EQ(chunk.view(0).record, parsed.record);
  EXPECT_EQ(chunk.view(0).key, parsed.key);
}

TEST_F(LibraryIndexTest, ChangesReachReadersInBoundedTransactions) {
  IndexWriter& writer = index_.writer;
  const std::size_t stored = 2 * kRowsPerTransaction + 10;
  for (std::size_t k = 0; k < stored; ++k)
    ASSERT_TRUE(writer.store(row("/big", std::to_string(k) + ".mp3", static_cast<int>(k))))
        << writer.problem();
  // Before the last commit, another connection already sees all but the
  // rows of the open transaction: a run killed now keeps those.
  EXPECT_GE(namesIn("/big").size(), stored - kRowsPerTransaction);
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(namesIn("/big").size(), stored);
  // A directory's rows go in the same bounded steps.
  ASSERT_TRUE(writer.forgetDirectory(IndexMode::Report, "/big"));
  EXPECT_LE(namesIn("/big").size(), static_cast<std::size_t>(kRowsPerTransaction));
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(namesIn("/big").size(), 0u);
}

// The end of a run forgets the rows of the directories under its roots
// that it did not list, whatever the roots' order and nesting, and keeps
// those it listed, those below a directory it could not read, and those
// outside its roots (a name that only begins like a root's is outside).
TEST_F(LibraryIndexTest, TheEndOfARunForgetsTheDirectoriesItDidNotList) {
  const std::vector<std::string> directories = {"/a",   "/a-2", "/a/b", "/a/b/c", "/a/d",
                                                "/a0",  "/b",   "/c",   "/c/d",   "/c/d/e",
                                                "/c/f", "/e"};
  for (std::size_t k = 0; k < directories.size(); ++k)
    ASSERT_TRUE(index_.writer.store(row(directories[k], "x.mp3", static_cast<int>(k))));
  ASSERT_TRUE(index_.writer.commit());
  const std::string path = (directory_ / "library.db").string();
  {
    IndexSession session(std::move(index_), path);
    for (const char* root : {"/c", "/a/b", "/a", "/a-2", "/a"}) session.walkRoot(root);
    session.listed("/a/b");
    session.listed("/c");
    session.unreadable("/c/d");
    ASSERT_TRUE(session.finish()) << session.problem();
  }
  std::string problem;
  ASSERT_TRUE(openLibraryIndex(path, 1, index_, problem)) << problem;
  std::vector<std::string> kept;
  for (const std::string& directory : directories) {
    if (!namesIn(directory).empty()) kept.push_back(directory);
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"/a/b", "/a0", "/b", "/c", "/c/d", "/c/d/e", "/e"}));
}

}  // namespace
}  // namespace id3sift::index
