/*
 * Runs the Walker over real directory trees and compares everything it emits, in order, with
 * expected lines. The fixture gives each test a fresh temporary root; a test fills it, and walk()
 * builds a new FdBudget and Walker over the shared sink, checks how the walk ended and returns the
 * sink's lines. No index is passed, so the WalkIndex calls are not covered here.
 */
#include "walk/walker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace id3sift::batch {
namespace {

namespace fs = std::filesystem;

// Collects what the walk emits as "kind path" lines.
class Collect final : public TaskSink {
 public:
  bool accept(Task&& task) override {
    // Indexed by the value of TaskKind, so the labels must keep the enum's order. Prefetch needs
    // none: this sink leaves takesPrefetches() false.
    static const char* kKinds[] = {"file ", "named ", "error "};
    lines.push_back(kKinds[static_cast<int>(task.kind)] + task.path);
    if (task.kind == TaskKind::Error) lines.back() += " (" + std::string(failureText(task.failure)) + ")";
    // The line is stored before the test, so the task that reaches the limit is still recorded:
    // with stopAfter 2, the second accept() returns false.
    return lines.size() < stopAfter;
  }
  std::vector<std::string> lines;
  std::size_t stopAfter = SIZE_MAX;
};

class WalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "id3sift-walker-XXXXXX").string();
    // mkdtemp writes the final name over the X's, hence the mutable string.
    root_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(root_); }
  void touch(const std::string& name) {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name) << "x";
  }
  std::vector<std::string> walk(const WalkOptions& options, WalkEnd expectedEnd = WalkEnd::Done,
                                int directoryUnits = 64) {
    FdBudget budget(directoryUnits, 4, 1);
    Walker walker(options, budget, sink_);
    EXPECT_EQ(walker.walk(root_.string()), expectedEnd);
    // A copy of all lines since the sink was made or last cleared, not just this walk's.
    return sink_.lines;
  }
  std::string at(const std::string& name) const { return (root_ / name).string(); }
  fs::path root_;
  Collect sink_;
};

TEST_F(WalkerTest, TakesMp3FilesInStrcmpOrderDepthFirst) {
  for (const char* name : {"b/2.mp3", "b/10.mp3", "B.mp3", "a.MP3", "a.txt", ".h.mp3", "c/.d/x.mp3",
                           "a\xc3\xa9.mp3", "a b.mp3", "a-b.Mp3"}) {
    touch(name);
  }
  fs::create_directory(root_ / "empty");
  // Its name would match; opening it for reading could block for want of a writer.
  ASSERT_EQ(::mkfifo(at("fifo.mp3").c_str(), 0600), 0);
  // Byte order after the "a": space (0x20), "-" (0x2d), "." (0x2e), then 0xc3, compared as
  // unsigned. "10" precedes "2" because the order is not numeric.
  EXPECT_EQ(walk({}), (std::vector<std::string>{
                          "file " + at("B.mp3"), "file " + at("a b.mp3"), "file " + at("a-b.Mp3"),
                          "file " + at("a.MP3"), "file " + at("a\xc3\xa9.mp3"),
                          "file " + at("b/10.mp3"), "file " + at("b/2.mp3")}));
}

TEST_F(WalkerTest, LinksLoopsAndDanglingLinks) {
  touch("d/song.mp3");
  fs::create_directory_symlink("..", root_ / "d" / "up");  // a loop, with -L
  fs::create_symlink("song.mp3", root_ / "d" / "same.mp3");
  fs::create_symlink("missing", root_ / "d" / "gone.mp3");
  fs::create_symlink("missing", root_ / "d" / "gone.txt");  // would not be taken
  EXPECT_EQ(walk({}), (std::vector<std::string>{"error " + at("d/gone.mp3") + " (Dangling symbolic link)",
                                                "file " + at("d/same.mp3"),
                                                "file " + at("d/song.mp3")}));
  // Without this the second walk's lines would follow the first's.
  sink_.lines.clear();
  WalkOptions follow;
  follow.follow = true;
  EXPECT_EQ(walk(follow),
            (std::vector<std::string>{"error " + at("d/gone.mp3") + " (Dangling symbolic link)",
                                      "file " + at("d/same.mp3"), "file " + at("d/song.mp3"),
                                      "error " + at("d/up") + " (File system loop detected)"}));
}

TEST_F(WalkerTest, AnUnreadableDirectoryIsAnErrorAtItsPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  touch("a/x.mp3");
  touch("b/y.mp3");
  touch("c.mp3");
  ::chmod(at("b").c_str(), 0);
  // The lines are kept and the mode restored before the check, so that TearDown can empty "b".
  const auto lines = walk({});
  ::chmod(at("b").c_str(), 0700);
  EXPECT_EQ(lines, (std::vector<std::string>{"file " + at("a/x.mp3"),
                                             "error " + at("b") + " (Unable to read directory)",
                                             "file " + at("c.mp3")}));
}

TEST_F(WalkerTest, ATreeDeeperThanTheBudgetEndsTheWalk) {
  touch("1/2/3/4/5/deep.mp3");
  touch("1/shallow.mp3");
  // Three directory descriptors: the root, 1 and 2 fit; 3 does not.
  const auto lines = walk({}, WalkEnd::TooDeep, 3);
  // "2" sorts before "shallow.mp3", so the descent hits the limit before any file is met.
  EXPECT_TRUE(lines.empty());
}

TEST_F(WalkerTest, TheSinkCanStopTheWalk) {
  for (int k = 0; k < 5; ++k) touch(std::to_string(k) + ".mp3");
  sink_.stopAfter = 2;
  EXPECT_EQ(walk({}, WalkEnd::Stopped).size(), 2u);
}

}  // namespace
}  // namespace id3sift::batch
