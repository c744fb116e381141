#include "tree/ordered_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

namespace id3sift::tree {

using walk::FdBudget;
using walk::WalkOptions;

namespace {

namespace fs = std::filesystem;

// Collects what the walk writes, in jsonl, as "file PATH" and "error PATH
// (ERROR)" lines, and the whole stream with each error line at its place.
class Collect final : public SegmentSink {
 public:
  bool write(Segment& segment) override {
    std::string out;
    for (const std::string& chunk : segment.out) out += chunk;
    std::size_t at = 0;
    for (const Segment::Message& message : segment.messages) {
      stream += out.substr(at, message.at - at) + "E " + message.line;
      at = message.at;
    }
    stream += out.substr(at);
    for (std::size_t line = 0; line < out.size();) {
      const std::size_t end = out.find('\n', line);
      const std::string record = out.substr(line, end - line);
      line = end + 1;
      const std::size_t path = record.find("\"path\":\"") + 8;
      std::string entry = record.substr(path, record.find('"', path) - path);
      const std::size_t error = record.find("\"error\":\"");
      if (error == std::string::npos) {
        lines.push_back("file " + entry);
      } else {
        const std::size_t from = error + 9;
        lines.push_back("error " + entry + " (" + record.substr(from, record.find('"', from) - from) +
                        ")");
      }
      if (lines.size() >= stopAfter) return false;
    }
    if (writeDelay.count() > 0) std::this_thread::sleep_for(writeDelay);
    return true;
  }
  std::vector<std::string> lines;
  std::string stream;
  std::size_t stopAfter = SIZE_MAX;
  std::chrono::microseconds writeDelay{0};
};

class Paths final : public PathSource {
 public:
  explicit Paths(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  Next next(std::string& path) override {
    if (next_ == paths_.size()) return Next::End;
    path = paths_[next_++];
    return Next::Path;
  }

 private:
  std::vector<std::string> paths_;
  std::size_t next_ = 0;
};

class OrderedWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "id3sift-walk-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, ignored);
    fs::remove_all(root_);
  }
  void touch(const std::string& name) {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name) << "x";
  }
  std::string at(const std::string& name) const { return (root_ / name).string(); }

  struct Run {
    WalkEnd end;
    std::string deepPath;
    Collect sink;
  };
  Run walk(WalkSetup setup, std::vector<std::string> paths = {}, int directoryUnits = 64,
           std::size_t stopAfter = SIZE_MAX) {
    if (paths.empty()) paths.push_back(root_.string());
    setup.style.format = Format::Jsonl;
    FdBudget budget(directoryUnits, 4, setup.workers + 1);
    Paths source(std::move(paths));
    Run run;
    run.sink.stopAfter = stopAfter;
    run.sink.writeDelay = writeDelay_;
    std::atomic<std::uint64_t> found{0};
    int threadError = 0;
    run.end = runOrderedWalk(setup, budget, source, run.sink, found, run.deepPath, threadError);
    return run;
  }
  static WalkSetup jobs(int workers, WalkOptions options = {}) {
    WalkSetup setup;
    setup.workers = workers;
    setup.options = options;
    return setup;
  }

  fs::path root_;
  std::chrono::microseconds writeDelay_{0};
};

TEST_F(OrderedWalkTest, TakesMp3FilesInStrcmpOrderDepthFirst) {
  for (const char* name : {"b/2.mp3", "b/10.mp3", "B.mp3", "a.MP3", "a.txt", ".h.mp3", "c/.d/x.mp3",
                           "a\xc3\xa9.mp3", "a b.mp3", "a-b.Mp3"}) {
    touch(name);
  }
  fs::create_directory(root_ / "empty");
  ASSERT_EQ(::mkfifo(at("fifo.mp3").c_str(), 0600), 0);
  const std::vector<std::string> expected{
      "file " + at("B.mp3"),        "file " + at("a b.mp3"),  "file " + at("a-b.Mp3"),
      "file " + at("a.MP3"),        "file " + at("a\xc3\xa9.mp3"), "file " + at("b/10.mp3"),
      "file " + at("b/2.mp3")};
  for (const int workers : {0, 3}) {
    const Run run = walk(jobs(workers));
    EXPECT_EQ(run.end, WalkEnd::Done);
    EXPECT_EQ(run.sink.lines, expected) << workers;
  }
}

TEST_F(OrderedWalkTest, LinksLoopsAndDanglingLinks) {
  touch("d/song.mp3");
  fs::create_directory_symlink("..", root_ / "d" / "up");  // a loop, with -L
  fs::create_symlink("song.mp3", root_ / "d" / "same.mp3");
  fs::create_symlink("missing", root_ / "d" / "gone.mp3");
  fs::create_symlink("missing", root_ / "d" / "gone.txt");  // would not be taken
  WalkOptions follow;
  follow.follow = true;
  for (const int workers : {0, 2}) {
    EXPECT_EQ(walk(jobs(workers)).sink.lines,
              (std::vector<std::string>{"error " + at("d/gone.mp3") + " (Dangling symbolic link)",
                                        "file " + at("d/same.mp3"), "file " + at("d/song.mp3")}));
    EXPECT_EQ(walk(jobs(workers, follow)).sink.lines,
              (std::vector<std::string>{"error " + at("d/gone.mp3") + " (Dangling symbolic link)",
                                        "file " + at("d/same.mp3"), "file " + at("d/song.mp3"),
                                        "error " + at("d/up") + " (File system loop detected)"}));
  }
}

TEST_F(OrderedWalkTest, AnUnreadableDirectoryIsAnErrorAtItsPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  touch("a/x.mp3");
  touch("b/y.mp3");
  touch("c.mp3");
  ::chmod(at("b").c_str(), 0);
  const auto lines = walk(jobs(2)).sink.lines;
  ::chmod(at("b").c_str(), 0700);
  EXPECT_EQ(lines, (std::vector<std::string>{"file " + at("a/x.mp3"),
                                             "error " + at("b") + " (Unable to read directory)",
                                             "file " + at("c.mp3")}));
}

TEST_F(OrderedWalkTest, ATreeDeeperThanTheBudgetEndsTheWalk) {
  // Each directory keeps its descriptor while a file after its
  // subdirectory is still to be read: the root, 1, 2 and 3 hold four, and
  // 4 holds its own while 5 is opened.
  touch("1/2/3/4/5/deep.mp3");
  for (const char* name : {"z.mp3", "1/z.mp3", "1/2/z.mp3", "1/2/3/z.mp3"}) touch(name);
  Run run = walk(jobs(0), {}, 4);
  EXPECT_EQ(run.end, WalkEnd::TooDeep);
  EXPECT_EQ(run.deepPath, at("1/2/3/4"));
  EXPECT_TRUE(run.sink.lines.empty());
  EXPECT_EQ(walk(jobs(0), {}, 5).deepPath, at("1/2/3/4/5"));
  EXPECT_EQ(walk(jobs(0), {}, 6).sink.lines.size(), 5u);
  // With workers the files after each subdirectory are read early, and
  // each directory's unit comes back then: on one path two units are
  // enough, the writer's directory and the one it opens next. The writer
  // waits for the units the workers give back, however late they come,
  // even one given back while it looked (here it dawdles after each look
  // that found none) by a worker that then stopped.
  for (const int units : {2, 3, 5}) {
    for (int round = 0; round < 20; ++round) {
      WalkSetup setup = jobs(4);
      std::atomic<unsigned> seed{static_cast<unsigned>(round)};
      setup.beforeItem = [&seed] {
        thread_local std::mt19937 pause(seed.fetch_add(1));
        std::this_thread::sleep_for(std::chrono::microseconds(pause() % 300));
      };
      setup.afterUnitMissed = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
      run = walk(setup, {}, units);
      ASSERT_EQ(run.end, WalkEnd::Done) << units << " units, round " << round << ": " << run.deepPath;
      ASSERT_EQ(run.sink.lines.size(), 5u);
    }
  }
  EXPECT_EQ(walk(jobs(4), {}, 1).end, WalkEnd::TooDeep);
}

TEST_F(OrderedWalkTest, TheSinkCanStopTheWalk) {
  for (int k = 0; k < 5; ++k) touch(std::to_string(k) + "/a.mp3");
  for (const int workers : {0, 4}) {
    const Run run = walk(jobs(workers), {}, 64, 2);
    EXPECT_EQ(run.end, WalkEnd::Stopped);
    EXPECT_EQ(run.sink.lines.size(), 2u);
  }
}

TEST_F(OrderedWalkTest, PathsOfEveryKindInTheirOrder) {
  touch("t/a.mp3");
  touch("t/b.txt");
  touch("f.txt");
  const Run run = walk(jobs(3), {at("f.txt"), at("missing"), at("t") + "//", at("t/b.txt")});
  EXPECT_EQ(run.sink.lines,
            (std::vector<std::string>{"file " + at("f.txt"), "error " + at("missing") + " (Unable to open file)",
                                      "file " + at("t") + "//a.mp3", "file " + at("t/b.txt")}));
}

// Directories of uneven sizes (empty, one run, runs just below, at and
// above kPieceFiles, many runs) with subdirectories and errors between
// their files, walked by workers that pause at random: the output is the
// one order every time, each error line in its place.
TEST_F(OrderedWalkTest, SegmentsComeInWalkOrderWhateverTheWorkersDo) {
  std::vector<std::string> expected;
  std::mt19937 random(20261221);
  const std::uint32_t sizes[] = {0, 1, 3, kPieceFiles - 1, kPieceFiles, kPieceFiles + 1, 7,
                                 5 * kPieceFiles + 17, 2, 0, 40};
  std::vector<std::string> names;
  for (std::size_t d = 0; d < std::size(sizes); ++d) {
    const std::string dir = "d" + std::to_string(10 + d);
    std::vector<std::string> entries;
    for (std::uint32_t f = 0; f < sizes[d]; ++f) entries.push_back("f" + std::to_string(1000 + f) + ".mp3");
    // A subdirectory among the files, and a dangling link.
    entries.push_back("f1010 sub");
    if (sizes[d] > 2) entries.push_back("f1001x.mp3");
    std::sort(entries.begin(), entries.end(),
              [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
    fs::create_directories(root_ / dir);
    for (const std::string& entry : entries) {
      const std::string path = dir + "/" + entry;
      if (entry == "f1010 sub") {
        const int inner = static_cast<int>(random() % 5);
        for (int k = 0; k < inner; ++k) {
          touch(path + "/s" + std::to_string(k) + ".mp3");
          expected.push_back("file " + at(path + "/s" + std::to_string(k) + ".mp3"));
        }
        fs::create_directories(root_ / path);
      } else if (entry == "f1001x.mp3") {
        fs::create_symlink("missing", root_ / path);
        expected.push_back("error " + at(path) + " (Dangling symbolic link)");
      } else {
        touch(path);
        expected.push_back("file " + at(path));
      }
    }
  }
  const Run reference = walk(jobs(0));
  ASSERT_EQ(reference.sink.lines, expected);
  for (const int workers : {1, 3, 8}) {
    for (int round = 0; round < 3; ++round) {
      WalkSetup setup = jobs(workers);
      std::atomic<unsigned> seed{static_cast<unsigned>(round * 100 + workers)};
      setup.beforeItem = [&seed] {
        thread_local std::mt19937 pause(seed.fetch_add(1));
        std::this_thread::sleep_for(std::chrono::microseconds(pause() % 400));
      };
      const Run run = walk(setup);
      ASSERT_EQ(run.end, WalkEnd::Done);
      EXPECT_EQ(run.sink.stream, reference.sink.stream) << workers << " workers, round " << round;
    }
  }
}

// One directory far larger than the bound among small ones, written to a
// slow reader: the output held at once stays near the bound, and the large
// directory is still worked on by several threads.
TEST_F(OrderedWalkTest, OneHugeDirectoryAmongSmallOnesStaysInBoundedMemory) {
  for (int d = 0; d < 20; ++d) touch("a" + std::to_string(d) + "/x.mp3");
  for (int f = 0; f < 6000; ++f) touch("huge/" + std::to_string(10000 + f) + ".mp3");
  for (int d = 0; d < 20; ++d) touch("z" + std::to_string(d) + "/x.mp3");
  constexpr std::size_t kBound = 256 << 10;
  std::atomic<std::size_t> peak{0};
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  WalkSetup setup = jobs(6);
  setup.heldBytes = kBound;
  setup.peakHeld = &peak;
  setup.beforeItem = [&] {
    std::lock_guard lock(mutex);
    if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
      threads.push_back(std::this_thread::get_id());
  };
  writeDelay_ = std::chrono::microseconds(200);
  const Run run = walk(setup);
  EXPECT_EQ(run.end, WalkEnd::Done);
  EXPECT_EQ(run.sink.lines.size(), 6040u);
  // Output is counted by the chunk: the bound, and the chunk each thread
  // (six workers and the writer) was filling when it was reached.
  EXPECT_LE(peak.load(), kBound + 7 * Segment::kChunk);
  EXPECT_GT(peak.load(), kBound / 2);
  EXPECT_GE(threads.size(), 2u);
}

// Few directory units and a small output bound at once: workers asleep
// or held back inside a run for memory hold the units the writer needs
// before it can write. The writer does the queued runs itself and lets
// the held back ones go on, so the walk neither hangs nor stops.
TEST_F(OrderedWalkTest, FewUnitsAndLittleMemoryAtOnceNeitherHangNorStop) {
  for (int k = 0; k < 128; ++k) touch("d1/a" + std::to_string(1000 + k) + ".mp3");
  touch("d1/d2/x.mp3");
  for (int k = 0; k < 192; ++k) touch("z" + std::to_string(1000 + k) + ".mp3");
  const Run reference = walk(jobs(0));
  ASSERT_EQ(reference.end, WalkEnd::Done);
  const struct {
    int workers, units;
    std::size_t heldBytes;
    std::chrono::milliseconds itemDelay, writeDelay;
  } cases[] = {
      // Held output between half the bound and the bound: the workers sleep
      // until the writer writes.
      {1, 2, 60 << 10, std::chrono::milliseconds(20), std::chrono::milliseconds(30)},
      // Past twice the bound at once: workers held back inside their runs.
      {3, 2, 8 << 10, std::chrono::milliseconds(0), std::chrono::milliseconds(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.units) + " units");
    WalkSetup setup = jobs(c.workers);
    setup.heldBytes = c.heldBytes;
    setup.beforeItem = [&c] { std::this_thread::sleep_for(c.itemDelay); };
    writeDelay_ = std::chrono::duration_cast<std::chrono::microseconds>(c.writeDelay);
    // A walk that hangs cannot be stopped from here: the test ends the
    // process rather than wait for ctest.
    std::atomic<bool> finished{false};
    std::thread watchdog([&finished] {
      for (int k = 0; k < 1200 && !finished.load(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!finished.load()) {
        std::fprintf(stderr, "the walk hung\n");
        std::_Exit(1);
      }
    });
    const Run run = walk(setup, {}, c.units);
    finished.store(true);
    watchdog.join();
    EXPECT_EQ(run.end, WalkEnd::Done) << run.deepPath;
    EXPECT_TRUE(run.sink.stream == reference.sink.stream)
        << run.sink.lines.size() << " lines of " << reference.sink.lines.size();
  }
}

}  // namespace
}  // namespace id3sift::tree
