// Process tests of --list: the paths of the files a run would read, in
// its order, under the same walk options, without opening them. Its list
// fed back through -0 -T - must give a run's JSON Lines byte for byte, less
// the walk's own error records (which --list reports itself, on standard
// error); files it cannot open are listed all the same.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "batch/batch_test_support.h"

namespace id3sift::batch {
namespace {

using namespace id3sift::testing;

constexpr int kNobody = 65534;

// `text` without the lines for which `drop` holds.
template <typename Drop>
std::string withoutLines(const std::string& text, Drop drop) {
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1);
    const std::string line = text.substr(at, end + 1 - at);
    at = end + 1;
    if (!drop(line)) kept += line;
  }
  return kept;
}

bool isWalkError(const std::string& jsonLine) {
  for (const char* error : {"Unable to read directory", "File system loop detected",
                            "Dangling symbolic link"}) {
    if (jsonLine.find(std::string("\"error\":\"") + error + "\"") != std::string::npos) return true;
  }
  return false;
}

// The odd tree (hidden names, UPPER.MP3, links to a file, a directory and
// nowhere, a FIFO, a newline and a byte that is not UTF-8 in names), a
// loop through a link, a file and a directory that cannot be read.
class ListTree : public ::testing::Test {
 protected:
  void SetUp() override {
    asRoot_ = ::geteuid() == 0;
    if (asRoot_) {
      if (const std::string why = cannotRunAs(kNobody); !why.empty()) GTEST_SKIP() << why;
    }
    makeOddTree(root());
    writeFile(root() / "UPPER.MP3", readFile(fixtureFiles()[0]));
    writeFile(root() / "locked/in.mp3", readFile(fixtureFiles()[1]));
    writeFile(root() / "sub/secret.mp3", readFile(fixtureFiles()[2]));
    fs::create_symlink("..", root() / "sub/loop");
    ASSERT_EQ(::chmod((root() / "locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod((root() / "sub/secret.mp3").c_str(), 0), 0);
    if (!asRoot_ && ::access((root() / "sub/secret.mp3").c_str(), R_OK) == 0)
      GTEST_SKIP() << "permissions are not enforced for this user";
  }
  fs::path root() const { return scratch_ / "tree"; }
  RunResult run(const std::vector<std::string>& args, std::string input = {}) const {
    RunOptions options;
    if (asRoot_) options.uid = options.gid = kNobody;
    options.input = std::move(input);
    return runBatch(args, options);
  }

  ScratchDir scratch_{ScratchDir::kReachable};
  bool asRoot_ = false;
};

TEST_F(ListTree, ItsListReadBackIsTheRunUnderEachOption) {
  const std::string secret = "id3sift-batch: " + (root() / "sub/secret.mp3").string() + ":";
  const std::vector<std::vector<std::string>> optionSets = {
      {},
      {"--hidden"},
      {"-L"},
      {"-a", "--hidden", "-L", "-x"},
      {"--ext=MP3", "--exclude=sub/", "--max-depth=2"},
      {"--exclude=**/deeper", "--hidden", "--max-depth=1"},
  };
  for (const std::vector<std::string>& walkOptions : optionSets) {
    std::string label;
    for (const std::string& option : walkOptions) label += "[" + option + "]";
    std::string firstList;
    for (const char* jobs : {"-j1", "-j4"}) {
      SCOPED_TRACE(label + jobs);
      std::vector<std::string> args = {jobs, "-f", "jsonl"};
      args.insert(args.end(), walkOptions.begin(), walkOptions.end());
      args.push_back(root().string());
      const RunResult whole = run(args);
      ASSERT_FALSE(whole.hung);

      args.erase(args.begin() + 1, args.begin() + 3);
      args.insert(args.begin() + 1, {"--list", "-0"});
      const RunResult list = run(args);
      ASSERT_FALSE(list.hung);
      // The walk's errors, in order, and its status; files are not opened.
      EXPECT_EQ(list.err, withoutLines(whole.err, [&](const std::string& line) {
                  return line.starts_with(secret);
                }));
      EXPECT_EQ(list.status, list.err.empty() ? 0 : 1);
      if (firstList.empty()) firstList = list.out;
      EXPECT_EQ(list.out, firstList) << "-j1 and -j4 list alike";

      const RunResult back = run({jobs, "-f", "jsonl", "-0", "-T", "-"}, list.out);
      EXPECT_EQ(back.out, withoutLines(whole.out, isWalkError));
      EXPECT_EQ(back.err, withoutLines(whole.err, [&](const std::string& line) {
                  return !line.starts_with(secret);
                }));
    }
    // Without -0, a path a line.
    std::vector<std::string> args = {"--list"};
    args.insert(args.end(), walkOptions.begin(), walkOptions.end());
    args.push_back(root().string());
    std::string lines = firstList;
    std::replace(lines.begin(), lines.end(), '\0', '\n');
    EXPECT_EQ(run(args).out, lines) << label;
  }
}

TEST_F(ListTree, NamedPathsAreListedAndAMissingOneIsAnError) {
  const std::string file = (root() / "sub/secret.mp3").string();
  const std::string missing = (root() / "gone.mp3").string();
  const RunResult r = run({"--list", "--max-depth=1", "--exclude=*.mp3", file, missing,
                           (root() / "sub").string(), "-T", "-"},
                          (root() / "notes.txt").string() + "\n");
  EXPECT_EQ(r.out, file + "\n" + (root() / "notes.txt").string() + "\n");
  EXPECT_EQ(r.err, "id3sift-batch: " + missing + ": No such file or directory\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace id3sift::batch
