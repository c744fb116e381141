// Unit tests of the claim on a new index's build file: a claim is
// published whole and only where nothing holds the name; what a killed run
// left is taken over (or removed), and nothing else is: not a claim held
// by another run (which is told so), an index another process has open, a file that is no
// database of ours, a symbolic or hard link, another user's file, the file
// the report goes to; and a claim is not taken, nor put in place, while a
// journal of the name exists; a sync that fails while the build goes on
// fails it.
#include "index/fresh_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// fdatasync as the build's syncing thread sees it: failing with EIO while
// `failSyncsAside` is set, as a disk does whose write-back failed. The
// kernel reports such an error once, so a later sync of the same pages
// succeeds.
std::atomic<bool> failSyncsAside{false};
std::atomic<int> syncsFailed{0};

extern "C" int fdatasync(int fd) {
  char name[16] = {};
  if (failSyncsAside && ::pthread_getname_np(::pthread_self(), name, sizeof name) == 0 &&
      std::strcmp(name, "id3sift-sync") == 0) {
    ++syncsFailed;
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace id3sift::index {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kOurs = 0x69643362;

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
  // A database of ours as a killed build leaves it (no journal yet), or
  // (`wal`) as a finished index is.
  static void database(const fs::path& path, bool wal = false) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql = std::string(wal ? "PRAGMA journal_mode = WAL;" : "") +
                            "PRAGMA application_id = " + std::to_string(kOurs) + "; CREATE TABLE t (x);";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  std::unique_ptr<FreshFile> claim(const char* name) {
    held_ = false;
    return FreshFile::claim((directory_ / name).string(), kOurs, held_);
  }
  bool held_ = false;  // by another claim, after claim()
  fs::path directory_;
};

TEST_F(FreshFileTest, AClaimIsBuiltAsideAndPublishedWhole) {
  const fs::path path = directory_ / "i.db", building = directory_ / "i.db-new";
  database(building);  // left by a killed run
  auto fresh = claim("i.db");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->buildPath(), building.string());
  EXPECT_EQ(fs::file_size(building), 0u);
  EXPECT_FALSE(claim("i.db"));  // held: another run waits for it
  EXPECT_TRUE(held_);
  EXPECT_TRUE(fs::exists(building));
  write(building, "rows");
  fresh->startWriteback();
  EXPECT_EQ(fresh->publish(), FreshFile::Published::Done);
  fresh.reset();
  EXPECT_EQ(read(path), "rows");
  EXPECT_FALSE(fs::exists(building));
  EXPECT_FALSE(claim("i.db"));  // the index is there
}

TEST_F(FreshFileTest, ASyncThatFailedAsTheBuildWentOnFailsIt) {
  auto fresh = claim("i.db");
  ASSERT_TRUE(fresh);
  write(directory_ / "i.db-new", "rows");
  failSyncsAside = true;
  fresh->startWriteback();
  for (int i = 0; i < 5000 && syncsFailed == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  failSyncsAside = false;
  ASSERT_EQ(syncsFailed, 1);
  errno = 0;
  EXPECT_EQ(fresh->publish(), FreshFile::Published::Failed);
  EXPECT_EQ(errno, EIO);
  fresh.reset();
  EXPECT_FALSE(fs::exists(directory_ / "i.db"));
  EXPECT_FALSE(fs::exists(directory_ / "i.db-new"));
}

// A name made meanwhile, or a journal beside it, which SQLite would read
// into the new file: nothing is replaced and the claim goes.
TEST_F(FreshFileTest, ANameOrJournalMadeMeanwhileStaysAndTheClaimGoes) {
  for (const char* made : {"i.db", "i.db-wal", "i.db-journal"}) {
    SCOPED_TRACE(made);
    auto fresh = claim("i.db");
    ASSERT_TRUE(fresh);
    write(directory_ / made, "another run's");
    EXPECT_EQ(fresh->publish(), FreshFile::Published::Exists);
    fresh.reset();
    EXPECT_EQ(read(directory_ / made), "another run's");
    EXPECT_FALSE(fs::exists(directory_ / "i.db-new"));
    EXPECT_FALSE(claim("i.db"));  // nor is one taken while it is there
    fs::remove(directory_ / made);
  }
  ASSERT_TRUE(claim("unpublished.db"));
  EXPECT_FALSE(fs::exists(directory_ / "unpublished.db-new"));
}

TEST_F(FreshFileTest, WhatIsNoLeftoverOfOursIsLeftAlone) {
  const fs::path target = directory_ / "precious";
  write(target, "keep");
  fs::create_symlink(target, directory_ / "link.db-new");
  ASSERT_EQ(::link(target.c_str(), (directory_ / "hard.db-new").c_str()), 0);
  fs::create_directory(directory_ / "dir.db-new");
  write(directory_ / "text.db-new", "a file of the user's");
  // An index of ours that another process has open by that name.
  database(directory_ / "inuse.db-new", true);
  const auto inUse = read(directory_ / "inuse.db-new");
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    sqlite3* db = nullptr;
    sqlite3_open((directory_ / "inuse.db-new").c_str(), &db);
    sqlite3_exec(db, "BEGIN; SELECT count(*) FROM t", nullptr, nullptr, nullptr);
    char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(done[0], &byte, 1);  // until the test is done
    ::_exit(0);
  }
  ::close(done[0]);
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  for (const char* name : {"link.db", "hard.db", "dir.db", "text.db", "inuse.db"}) {
    EXPECT_FALSE(claim(name)) << name;
    EXPECT_FALSE(held_) << name;
    FreshFile::removeLeftover((directory_ / name).string(), kOurs);
  }
  ::close(done[1]);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(reader, &status, 0);
  bool held = true;
  EXPECT_FALSE(FreshFile::claim((directory_ / "missing" / "i.db").string(), kOurs, held));
  EXPECT_FALSE(held);
  EXPECT_EQ(read(target), "keep");
  EXPECT_TRUE(fs::exists(directory_ / "hard.db-new"));
  EXPECT_EQ(read(directory_ / "text.db-new"), "a file of the user's");
  EXPECT_EQ(read(directory_ / "inuse.db-new"), inUse);
  if (::geteuid() == 0) {
    // Another user's file, left writable in a shared directory.
    const fs::path theirs = directory_ / "theirs.db-new";
    write(theirs, "");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    fs::permissions(theirs, fs::perms::all);
    EXPECT_FALSE(claim("theirs.db"));
    EXPECT_TRUE(fs::exists(theirs));
  }
  // The file standard output goes to, empty as a leftover would be.
  const fs::path out = directory_ / "out.db-new";
  write(out, "");
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int fd = ::open(out.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  const bool claimed = claim("out.db") != nullptr;
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_FALSE(claimed);
  EXPECT_TRUE(fs::exists(out));
}

TEST_F(FreshFileTest, ALeftoverBesideAnIndexIsRemoved) {
  write(directory_ / "i.db", "the index");
  database(directory_ / "i.db-new");
  FreshFile::removeLeftover((directory_ / "i.db").string(), kOurs);
  EXPECT_FALSE(fs::exists(directory_ / "i.db-new"));
  EXPECT_EQ(read(directory_ / "i.db"), "the index");
}

}  // namespace
}  // namespace id3sift::index
