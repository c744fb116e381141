// Unit tests of the library index's storage: a row comes back as it was
// stored, byte for byte (a line left out and an empty one told apart,
// bytes that are not text, user texts in slot order), by directory and by
// path; a new scan replaces its row; rows go one by one or a directory at
// a time; and a writer's changes reach other connections in transactions
// of bounded size.
#include "index/library_index.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>

#include "walk/absolute_path.h"

namespace id3sift::batch {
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
    row.path = pathInDirectory(directory, name);
    row.key = {1, 100 + seed, 4096, 1'700'000'000'000'000'000 + seed, -1};
    row.lines.frames[static_cast<std::size_t>(FrameLine::TYER)] = "noDate";
    row.lines.frames[static_cast<std::size_t>(FrameLine::TIT2)] = "title " + std::to_string(seed);
    return row;
  }

  // Everything a row holds, as one comparable text.
  static std::string described(const FileKey& key, const ReportLines& lines) {
    std::string text = std::to_string(key.device) + " " + std::to_string(key.inode) + " " +
                       std::to_string(key.size) + " " + std::to_string(key.mtimeNs) + " " +
                       std::to_string(key.ctimeNs);
    for (const auto& frame : lines.frames) text += frame ? "|[" + *frame + "]" : "|NULL";
    for (const UserTextLine& user : lines.userTexts)
      text += "|" + std::to_string(user.slot) + "[" + user.text + "]";
    return text + "|of " + std::to_string(lines.userTextCount);
  }
  static std::string described(const IndexRow& row) { return described(row.key, row.lines); }
  static std::string described(const CachedRow& row) { return described(row.key, row.lines); }

  std::set<std::string> namesIn(const std::string& directory) {
    DirectoryRows rows;
    EXPECT_TRUE(index_.walkReader.rowsIn(directory, rows)) << index_.walkReader.problem();
    std::set<std::string> names;
    for (const auto& [name, ignored] : rows) names.insert(name);
    return names;
  }

  fs::path directory_;
  LibraryIndex index_;
};

TEST_F(LibraryIndexTest, ARowComesBackAsItWasStored) {
  IndexRow full = row("/music/a", "one.mp3", 1);
  full.key = {-5, std::int64_t{1} << 62, 0, -1, 1234567890123456789};
  full.lines.frames[static_cast<std::size_t>(FrameLine::TDRC)] = "";  // printed, but empty
  full.lines.frames[static_cast<std::size_t>(FrameLine::TALB)] = std::string("\0\xff\x01 x\n", 6);
  full.lines.userTexts = {{1, "Comment = hi"}, {3, ""}, {4, std::string("\0b", 2)}};
  full.lines.userTextCount = 5;
  const IndexRow plain = row("/music/a", "two.mp3", 2);
  const IndexRow elsewhere = row("/music/a/deeper", "one.mp3", 3);
  IndexWriter& writer = index_.writer;
  ASSERT_TRUE(writer.store(full) && writer.store(plain) && writer.store(elsewhere) &&
              writer.commit())
      << writer.problem();

  for (IndexReader* reader : {&index_.walkReader, &index_.workerReaders.at(0)}) {
    DirectoryRows rows;
    ASSERT_TRUE(reader->rowsIn("/music/a", rows)) << reader->problem();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(described(*rows.at("one.mp3")), described(full));
    EXPECT_EQ(described(*rows.at("two.mp3")), described(plain));
    const auto byPath = reader->rowOf("/music/a/one.mp3");
    ASSERT_NE(byPath, nullptr);
    EXPECT_EQ(described(*byPath), described(full));
    EXPECT_EQ(reader->rowOf("/music/a/three.mp3"), nullptr);
    EXPECT_EQ(reader->rowOf("/music/a/deeper"), nullptr);
    EXPECT_EQ(reader->problem(), "");
  }
  // The root directory names its files with a single slash.
  ASSERT_TRUE(writer.store(row("/", "top.mp3", 4)) && writer.commit());
  EXPECT_EQ(namesIn("/"), std::set<std::string>{"top.mp3"});
}

TEST_F(LibraryIndexTest, RowsAreReplacedAndForgotten) {
  IndexWriter& writer = index_.writer;
  IndexRow first = row("/m", "a.mp3", 1);
  first.lines.userTexts = {{1, "old"}, {2, "older"}};
  first.lines.userTextCount = 2;
  ASSERT_TRUE(writer.store(first) && writer.store(row("/m", "b.mp3", 2)) &&
              writer.store(row("/m/sub", "c.mp3", 3)) && writer.store(row("/n", "d.mp3", 4)));
  // A new scan of the same path: its row, and its user texts, replace the old.
  const IndexRow second = row("/m", "a.mp3", 5);
  ASSERT_TRUE(writer.store(second) && writer.commit());
  const auto replaced = index_.walkReader.rowOf("/m/a.mp3");
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(described(*replaced), described(second));

  std::vector<std::string> directories;
  ASSERT_TRUE(writer.directories(directories));
  EXPECT_EQ(std::set<std::string>(directories.begin(), directories.end()),
            (std::set<std::string>{"/m", "/m/sub", "/n"}));

  ASSERT_TRUE(writer.forget("/m/b.mp3") && writer.forget("/m/not-there.mp3") && writer.commit());
  EXPECT_EQ(namesIn("/m"), std::set<std::string>{"a.mp3"});
  // A directory's rows go, not those of the directories below it.
  ASSERT_TRUE(writer.forgetDirectory("/m") && writer.commit());
  EXPECT_EQ(namesIn("/m"), std::set<std::string>());
  EXPECT_EQ(namesIn("/m/sub"), std::set<std::string>{"c.mp3"});
  EXPECT_EQ(namesIn("/n"), std::set<std::string>{"d.mp3"});
}

TEST_F(LibraryIndexTest, ChangesReachReadersInBoundedTransactions) {
  IndexWriter& writer = index_.writer;
  const int stored = 2 * kRowsPerTransaction + 10;
  for (int k = 0; k < stored; ++k)
    ASSERT_TRUE(writer.store(row("/big", std::to_string(k) + ".mp3", k))) << writer.problem();
  // Before the last commit, another connection already sees all but the
  // rows of the open transaction: a run killed now keeps those.
  EXPECT_GE(namesIn("/big").size(), static_cast<std::size_t>(stored - kRowsPerTransaction));
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(namesIn("/big").size(), static_cast<std::size_t>(stored));
}

}  // namespace
}  // namespace id3sift::batch
