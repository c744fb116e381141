// Unit tests of the claim on a new index's build file: a leftover of a
// killed run is taken and emptied; a claim held by another run, a
// symbolic link, a file with other links and another user's file are left
// alone; and a claim that was not published goes, while one that failed
// takes nothing away from the run that holds it.
#include "index/fresh_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace id3sift::index {
namespace {

namespace fs = std::filesystem;

class FreshFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "id3sift-fresh-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path directory_;
};

TEST_F(FreshFileTest, AClaimIsBuiltAsideAndPublishedWhole) {
  const fs::path path = directory_ / "i.db", building = directory_ / "i.db-new";
  write(building, "left by a killed run");
  auto fresh = FreshFile::claim(path.string());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->buildPath(), building.string());
  EXPECT_EQ(fs::file_size(building), 0u);
  EXPECT_FALSE(FreshFile::claim(path.string()));  // held: another run goes the usual way
  EXPECT_TRUE(fs::exists(building));
  write(building, "rows");
  fresh->startWriteback();
  EXPECT_EQ(fresh->publish(), FreshFile::Published::Done);
  fresh.reset();
  EXPECT_EQ(read(path), "rows");
  EXPECT_FALSE(fs::exists(building));
}

TEST_F(FreshFileTest, APathMadeMeanwhileStaysAndTheClaimGoes) {
  const fs::path path = directory_ / "i.db", building = directory_ / "i.db-new";
  auto fresh = FreshFile::claim(path.string());
  ASSERT_TRUE(fresh);
  write(path, "another run's index");
  EXPECT_EQ(fresh->publish(), FreshFile::Published::Exists);
  fresh.reset();
  EXPECT_EQ(read(path), "another run's index");
  EXPECT_FALSE(fs::exists(building));

  ASSERT_TRUE(fresh = FreshFile::claim((directory_ / "unpublished.db").string()));
  fresh.reset();
  EXPECT_FALSE(fs::exists(directory_ / "unpublished.db-new"));
}

TEST_F(FreshFileTest, NamesThatAreNotAPlainFileOfItsOwnAreLeftAlone) {
  const fs::path target = directory_ / "precious";
  write(target, "keep");
  fs::create_symlink(target, directory_ / "link.db-new");
  EXPECT_FALSE(FreshFile::claim((directory_ / "link.db").string()));
  ASSERT_EQ(::link(target.c_str(), (directory_ / "hard.db-new").c_str()), 0);
  EXPECT_FALSE(FreshFile::claim((directory_ / "hard.db").string()));
  fs::create_directory(directory_ / "dir.db-new");
  EXPECT_FALSE(FreshFile::claim((directory_ / "dir.db").string()));
  EXPECT_FALSE(FreshFile::claim((directory_ / "missing" / "i.db").string()));
  if (::geteuid() == 0) {
    // Another user's file, left writable in a shared directory.
    const fs::path theirs = directory_ / "theirs.db-new";
    write(theirs, "theirs");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    fs::permissions(theirs, fs::perms::all);
    EXPECT_FALSE(FreshFile::claim((directory_ / "theirs.db").string()));
    EXPECT_EQ(read(theirs), "theirs");
  }
  EXPECT_EQ(read(target), "keep");
  EXPECT_TRUE(fs::exists(directory_ / "hard.db-new"));
}

}  // namespace
}  // namespace id3sift::index
