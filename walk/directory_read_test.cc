#include "walk/directory_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "walk/walk_rules.h"

namespace id3sift::walk {
namespace {

namespace fs = std::filesystem;

class DirectoryReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "id3sift-read-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    for (const char* name : {"d/a/x", "d/b/x", "d/.h/x", "d/c/x"})
      fs::create_directories(root_ / name);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::shared_ptr<const OpenDirectory> openRoot() {
    DirectoryRead read;
    EXPECT_TRUE(budget_.tryAcquireDirectory());
    readDirectory(AT_FDCWD, root_.c_str(), true, "", budget_, read);
    return read.directory;
  }

  // The subdirectories of d that a walk enters, d being at depth 1.
  std::vector<std::string> entered(const WalkOptions& options) {
    const auto root = openRoot();
    EXPECT_TRUE(budget_.tryAcquireDirectory());
    DirectoryRead read;
    readDirectory(root->fd(), "d", false, "", budget_, read);
    std::vector<std::string> names;
    for (const DirectoryListing::Entry& entry : read.listing.entries) {
      const char* name = read.listing.name(entry);
      int errorNumber = 0;
      if (classifyEntry(read.directory->fd(), name, entry.type, options, "d/", 2, errorNumber) ==
          EntryKind::Directory)
        names.emplace_back(name);
    }
    return names;
  }

  fs::path root_;
  FdBudget budget_{16, 4, 1};
};

TEST_F(DirectoryReadTest, TheWalkEntersOnlyTheSubdirectoriesTheOptionsTake) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(entered({}), (Names{"a", "b", "c"}));
  WalkOptions hidden;
  hidden.hidden = true;
  EXPECT_EQ(entered(hidden), (Names{".h", "a", "b", "c"}));
  WalkOptions excluded;
  ASSERT_TRUE(excluded.names.addExclude("/d/b"));  // the path below the root
  ASSERT_TRUE(excluded.names.addExclude("c/"));
  EXPECT_EQ(entered(excluded), (Names{"a"}));
  // d is at depth 1: its subdirectories, at depth 2, are entered below 3.
  WalkOptions shallow;
  shallow.maxDepth = 2;
  EXPECT_EQ(entered(shallow), Names{});
  shallow.maxDepth = 3;
  EXPECT_EQ(entered(shallow), (Names{"a", "b", "c"}));
}

TEST_F(DirectoryReadTest, ADirectoryOnAnotherDeviceThanAskedIsLeftUnread) {
  const auto root = openRoot();
  for (const bool same : {true, false}) {
    const dev_t device = same ? root->device() : root->device() + 1;
    ASSERT_TRUE(budget_.tryAcquireDirectory());
    DirectoryRead read;
    readDirectory(root->fd(), "d", false, "", budget_, read, &device);
    EXPECT_EQ(read.otherDevice, !same);
    EXPECT_EQ(read.directory != nullptr, same);
    EXPECT_EQ(read.listing.entries.size(), same ? 4u : 0u);
  }
}

}  // namespace
}  // namespace id3sift::walk
