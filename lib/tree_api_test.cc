// scanTree through the shared library, against id3sift-batch: on the odd
// tree the batch tests build, the entries' JSON lines are the program's
// -f jsonl output at -j1 and -j8, with and without options, --parse and an
// index; a visitor that stops or throws ends the walk with its threads
// joined and its descriptors closed; what id3sift-batch exits 2 for is an
// Error.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <type_traits>

#include "batch/batch_test_support.h"
#include "id3sift/id3sift.h"

namespace {

namespace fs = std::filesystem;
using id3sift::testing::makeOddTree;
using id3sift::testing::runBatch;
using id3sift::testing::ScratchDir;

std::size_t entriesIn(const char* directory) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory)) ++n;
  return n;
}

// The JSON lines of every entry scanTree gives.
std::string treeLines(const std::vector<std::string>& paths, const id3sift::TreeOptions& options) {
  std::string lines;
  id3sift::scanTree(paths, options, [&](const id3sift::TreeEntry& entry) {
    lines += id3sift::formatJsonLine(entry);
    return true;
  });
  return lines;
}

class TreeApi : public ::testing::Test {
 protected:
  void SetUp() override { makeOddTree(root()); }
  std::string root() const { return (scratch_.path() / "tree").string(); }
  ScratchDir scratch_;
};

TEST_F(TreeApi, EntriesAreTheBatchsLinesInItsOrder) {
  struct Case {
    std::vector<std::string> flags;
    id3sift::TreeOptions options;
  };
  id3sift::TreeOptions wide;
  wide.setAllFiles().setHidden().setFollow();
  id3sift::TreeOptions parse;
  parse.setParse();
  const Case cases[] = {{{}, {}}, {{"-a", "--hidden", "-L"}, wide}, {{"--parse"}, parse}};
  // A file named as a PATH, whatever its name, and a missing one, after the tree.
  const std::vector<std::string> paths = {root(), root() + "/notes.txt", root() + "/missing.mp3"};
  for (const Case& c : cases) {
    for (const unsigned jobs : {1u, 8u}) {
      std::vector<std::string> args = {"-j" + std::to_string(jobs), "-f", "jsonl"};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      args.insert(args.end(), paths.begin(), paths.end());
      const auto batch = runBatch(args);
      ASSERT_EQ(batch.status, 1) << batch.err;  // the dangling link, the missing file
      id3sift::TreeOptions options = c.options;
      options.setJobs(jobs);
      EXPECT_EQ(treeLines(paths, options), batch.out) << args[3] << " -j" << jobs;
    }
  }
}

// The walk options id3sift-batch gained give its lines, and what it
// refuses as a usage error is an Error of Failure::Options with its text.
TEST_F(TreeApi, WalkOptionsAreTheBatchs) {
  struct Case {
    std::vector<std::string> flags;
    id3sift::TreeOptions options;
  };
  const Case cases[] = {
      {{"--exclude", "sub/", "--exclude", "*.MP3"},
       id3sift::TreeOptions().addExclude("sub/").addExclude("*.MP3")},
      {{"--exclude", "**/deeper/**", "--hidden"},
       id3sift::TreeOptions().addExclude("**/deeper/**").setHidden()},
      {{"--max-depth", "0"}, id3sift::TreeOptions().setMaxDepth(0)},
      {{"--max-depth", "1", "-L"}, id3sift::TreeOptions().setMaxDepth(1).setFollow()},
      {{"--ext", "bak", "--ext", ".TXT"}, id3sift::TreeOptions().addExtension("bak").addExtension(".TXT")},
      {{"-x", "-L"}, id3sift::TreeOptions().setOneFileSystem().setFollow()},
      {{"--parse", "--exclude", "A dir/"}, id3sift::TreeOptions().setParse().addExclude("A dir/")},
  };
  for (const Case& c : cases) {
    for (const unsigned jobs : {1u, 8u}) {
      std::vector<std::string> args = {"-j" + std::to_string(jobs), "-f", "jsonl"};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      args.push_back(root());
      const auto batch = runBatch(args);
      id3sift::TreeOptions options = c.options;
      options.setJobs(jobs);
      EXPECT_EQ(treeLines({root()}, options), batch.out) << c.flags[0] << " -j" << jobs;
    }
  }

  const Case refused[] = {
      {{"--exclude", ".."}, id3sift::TreeOptions().addExclude("..")},
      {{"--exclude", "ok", "--exclude", ""}, id3sift::TreeOptions().addExclude("ok").addExclude("")},
      {{"--ext", "a/b"}, id3sift::TreeOptions().addExtension("a/b")},
      {{"--ext", "flac", "-a"}, id3sift::TreeOptions().addExtension("flac").setAllFiles()},
      {{"--ext", ""}, id3sift::TreeOptions().addExtension("")},
      {{"--max-depth", "-2"}, id3sift::TreeOptions().setMaxDepth(-2)},
  };
  for (const Case& c : refused) {
    std::vector<std::string> args = c.flags;
    args.push_back(root());
    const auto batch = runBatch(args);
    ASSERT_EQ(batch.status, 2) << c.flags[0];
    const std::string usage = batch.err.substr(0, batch.err.find('\n'));
    // Refused before anything is walked, even with nothing to walk.
    for (const std::vector<std::string>& paths : {std::vector<std::string>{root()}, {}}) {
      try {
        id3sift::scanTree(paths, c.options, [](const id3sift::TreeEntry&) -> bool {
          throw std::logic_error("visited");
        });
        ADD_FAILURE() << "no error for " << c.flags[0];
      } catch (const id3sift::Error& error) {
        EXPECT_EQ("id3sift-batch: " + std::string(error.what()), usage);
        EXPECT_EQ(error.failure(), id3sift::Failure::Options);
        EXPECT_EQ(error.errorNumber(), EINVAL);
      }
    }
  }
}

// The library's own answer to a name that no file can have.
TEST_F(TreeApi, AnIndexNameWithANulIsRefusedAndNothingIsMade) {
  const std::string index = (scratch_.path() / "x.db").string();
  try {
    id3sift::scanTree({root()}, id3sift::TreeOptions().setIndex(index + std::string("\0zzz", 4)),
                      [](const id3sift::TreeEntry&) { return true; });
    ADD_FAILURE() << "no error";
  } catch (const id3sift::Error& error) {
    EXPECT_EQ(error.failure(), id3sift::Failure::Index);
    EXPECT_EQ(error.errorNumber(), EINVAL);
  }
  EXPECT_FALSE(fs::exists(index));
}

// Options and entries are values: copies are independent, a moved-from
// one reads as the defaults, and they chain.
TEST(TreeValues, CopyMoveAndDefaults) {
  id3sift::TreeOptions options;
  EXPECT_EQ(options.jobs(), 0u);
  EXPECT_EQ(options.maxDepth(), -1);
  EXPECT_TRUE(options.excludes().empty() && options.extensions().empty() && options.index().empty());
  options.setJobs(3).addExclude("a").setMaxDepth(2).setIndex("i.db");
  id3sift::TreeOptions copy = options;
  copy.addExclude("b").setJobs(5);
  EXPECT_EQ(options.excludes(), std::vector<std::string>{"a"});
  EXPECT_EQ(options.jobs(), 3u);
  EXPECT_EQ(copy.excludes(), (std::vector<std::string>{"a", "b"}));
  id3sift::TreeOptions moved = std::move(copy);
  EXPECT_EQ(moved.jobs(), 5u);
  EXPECT_EQ(copy.jobs(), 0u);  // NOLINT(bugprone-use-after-move): reads as the defaults
  const id3sift::TreeOptions copyOfMoved = copy;  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(copyOfMoved.jobs(), 0u);
  id3sift::TreeOptions assigned;
  assigned = copy;  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(assigned.maxDepth(), -1);
  copy.setHidden();  // and may be set again
  EXPECT_TRUE(copy.hidden());

  const id3sift::TreeEntry empty;
  EXPECT_EQ(empty.path(), "");
  EXPECT_TRUE(empty.ok());
  EXPECT_FALSE(empty.tags() || empty.tag());
  EXPECT_EQ(id3sift::failureName(id3sift::Failure::DanglingLink), "DanglingLink");
  EXPECT_EQ(id3sift::failureName(static_cast<id3sift::Failure>(1000)), "");
  static_assert(std::is_nothrow_copy_constructible_v<id3sift::TreeEntry>);
  static_assert(sizeof(id3sift::TreeOptions) == sizeof(void*));
}

TEST_F(TreeApi, EntriesHoldTagsOrTheFailure) {
  std::vector<id3sift::TreeEntry> entries;
  id3sift::scanTree({root()}, {}, [&](const id3sift::TreeEntry& entry) {
    entries.push_back(entry);
    return true;
  });
  ASSERT_EQ(entries.size(), 11u);  // ten files and the dangling link
  EXPECT_EQ(entries[0].path(), root() + "/A dir/a.mp3");
  EXPECT_EQ(entries[0].tags(), id3sift::scanFile(entries[0].path()));
  EXPECT_TRUE(entries[0].ok());
  EXPECT_FALSE(entries[0].tag());
  const id3sift::TreeEntry& dangling = entries[6];
  EXPECT_EQ(dangling.path(), root() + "/dangling.mp3");
  EXPECT_FALSE(dangling.tags() || dangling.tag());
  EXPECT_EQ(dangling.failure(), id3sift::Failure::DanglingLink);
  EXPECT_EQ(dangling.errorNumber(), ENOENT);
  EXPECT_EQ(dangling.error(), "Dangling symbolic link");
  EXPECT_EQ(dangling.reason(), "No such file or directory");

  id3sift::TreeOptions parse;
  parse.setParse();
  id3sift::scanTree({root() + "/a.mp3"}, parse, [&](const id3sift::TreeEntry& entry) {
    EXPECT_EQ(entry.tag(), id3sift::readTag(entry.path()));
    EXPECT_FALSE(entry.tags());
    return true;
  });
  // Nothing to walk, nothing visited.
  id3sift::scanTree({}, {},
                    [](const id3sift::TreeEntry&) -> bool { throw std::logic_error("visited"); });
}

// A visitor that stops, or throws, at the third entry of a large tree: the
// walk ends there, its threads joined and its descriptors closed.
TEST_F(TreeApi, AVisitorStopsTheWalkPromptly) {
  const std::string big = (scratch_.path() / "big").string();
  const std::string bytes = id3sift::testing::readFile(id3sift::testing::fixtureFiles()[0]);
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 50; ++f)
      id3sift::testing::writeFile(
          big + "/d" + std::to_string(d) + "/f" + std::to_string(f) + ".mp3", bytes);
  const std::size_t threads = entriesIn("/proc/self/task");
  const std::size_t descriptors = entriesIn("/proc/self/fd");
  for (const unsigned jobs : {1u, 8u}) {
    id3sift::TreeOptions options;
    options.setJobs(jobs);
    int seen = 0;
    id3sift::scanTree({big}, options, [&](const id3sift::TreeEntry&) { return ++seen < 3; });
    EXPECT_EQ(seen, 3) << jobs;
    EXPECT_EQ(entriesIn("/proc/self/task"), threads) << jobs;
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors) << jobs;

    seen = 0;
    try {
      id3sift::scanTree({big}, options, [&](const id3sift::TreeEntry&) -> bool {
        if (++seen == 3) throw std::domain_error("enough");
        return true;
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::domain_error& error) {
      EXPECT_STREQ(error.what(), "enough");
    }
    EXPECT_EQ(seen, 3) << jobs;
    EXPECT_EQ(entriesIn("/proc/self/task"), threads) << jobs;
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors) << jobs;
  }
}

TEST_F(TreeApi, TheIndexServesTheApiAndTheProgramAlike) {
  const std::string index = (scratch_.path() / "library.db").string();
  const auto plain = runBatch({"-f", "jsonl", root()});
  id3sift::TreeOptions options;
  options.setIndex(index);
  // A walk stopped early leaves a sound index; a full one makes its rows,
  // and the next one reads them; the program finds them as they should be.
  id3sift::scanTree({root()}, options, [](const id3sift::TreeEntry&) { return false; });
  EXPECT_EQ(treeLines({root()}, options), plain.out);
  EXPECT_EQ(treeLines({root()}, options), plain.out);
  const auto indexed = runBatch({"-f", "jsonl", "--index", index, root()});
  EXPECT_EQ(indexed.out, plain.out);
  EXPECT_EQ(indexed.status, 1) << indexed.err;
  const auto rows = id3sift::testing::runProcess(
      "/usr/bin/sqlite3", {"sqlite3", index, "SELECT count(*) FROM files"});
  if (rows.status == 0) {
    EXPECT_EQ(rows.out, "10\n");
  }
}

TEST_F(TreeApi, WhatStopsTheProgramIsAnError) {
  auto failureOf = [&](const id3sift::TreeOptions& options) -> std::string {
    try {
      id3sift::scanTree({root()}, options, [](const id3sift::TreeEntry&) { return true; });
    } catch (const id3sift::Error& error) {
      EXPECT_EQ(error.failure(), id3sift::Failure::Index);
      return error.what();
    }
    return "no error";
  };
  id3sift::TreeOptions unusable;
  unusable.setIndex(scratch_.path().string());  // a directory
  const auto batch = runBatch({"--index", unusable.index(), root()});
  ASSERT_EQ(batch.status, 2);
  EXPECT_EQ("id3sift-batch: " + failureOf(unusable) + "\n", batch.err);

  // The errno that caused it comes with it.
  const std::string missing = (scratch_.path() / "no" / "such" / "x.db").string();
  try {
    id3sift::scanTree({root()}, id3sift::TreeOptions().setIndex(missing),
                      [](const id3sift::TreeEntry&) { return true; });
    ADD_FAILURE() << "no error";
  } catch (const id3sift::Error& error) {
    EXPECT_EQ(error.failure(), id3sift::Failure::Index);
    EXPECT_EQ(error.errorNumber(), ENOENT) << error.what();
    EXPECT_EQ(error.path(), missing);
  }
}

// --parse keeps rows of its own in the same index: a parse walk over an
// index a scan walk made gives what the program gives, and leaves the
// scan's rows to serve the next scan.
TEST_F(TreeApi, TheIndexServesParseWalksToo) {
  const std::string index = (scratch_.path() / "library.db").string();
  const auto plainScan = runBatch({"-f", "jsonl", root()});
  const auto plainParse = runBatch({"--parse", "-f", "jsonl", root()});
  id3sift::TreeOptions scan;
  scan.setIndex(index);
  id3sift::TreeOptions parse = scan;
  parse.setParse();
  EXPECT_EQ(treeLines({root()}, scan), plainScan.out);
  EXPECT_EQ(treeLines({root()}, parse), plainParse.out);
  EXPECT_EQ(treeLines({root()}, parse), plainParse.out);
  EXPECT_EQ(runBatch({"--parse", "-f", "jsonl", "--index", index, root()}).out, plainParse.out);
  EXPECT_EQ(treeLines({root()}, scan), plainScan.out);
}

}  // namespace
