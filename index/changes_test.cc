// Process tests of id3sift-batch --changes beside the model test
// (batch/changes_model_test.py): the usage error, the report format's
// marks, removed directories at their place in the walk, and a file read
// again only because it changed within the settle window of the last run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "batch/batch_test_support.h"

namespace id3sift::index {
namespace {

using namespace id3sift::testing;
using namespace std::chrono_literals;

// A file whose change time is within a second of a run's start is read
// again by the next run.
constexpr auto kTrustDelay = 1100ms;

RunResult batchIn(const fs::path& cwd, const std::vector<std::string>& args) {
  RunOptions options;
  options.workingDirectory = cwd.string();
  options.deadline = 60;
  return runBatch(args, options);
}

// `mark: PATH` and the report of PATH, for each.
std::string marked(const std::string& mark, const std::vector<std::string>& paths,
                   const fs::path& cwd) {
  std::string all;
  for (const std::string& path : paths)
    all += mark + ": " + path + "\n" + expectedReports({path}, cwd.string());
  return all;
}

TEST(Changes, WithoutAnIndexIsAUsageError) {
  const RunResult r = runBatch({"--changes", "."});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "id3sift-batch: --changes needs --index\n"
                   "Try 'id3sift-batch --help' for more information.\n");
}

// Each file marked by a line before its report; a removed file's report is
// the one the index kept; the files of a removed directory come where its
// name is in the walk: after the files before it, before those after it,
// and a directory's files and directories in name order among each other.
TEST(Changes, ReportMarksAndRemovedDirectoriesInWalkOrder) {
  ScratchDir scratch;
  const auto fixtures = fixtureFiles();
  const fs::path t = scratch / "t";
  const char* names[] = {"t/a.mp3", "t/d/e/y.mp3", "t/d/x.mp3", "t/d/z.mp3", "t/m.mp3", "t/z/w.mp3",
                         "t/zz.mp3"};
  std::size_t k = 0;
  for (const char* name : names) writeFile(scratch / name, readFile(fixtures[k++ % fixtures.size()]));
  const std::string removedReports =
      marked("removed", {"t/d/e/y.mp3", "t/d/x.mp3", "t/d/z.mp3", "t/m.mp3"}, scratch.path());
  const std::string removedLast = marked("removed", {"t/zz.mp3"}, scratch.path());
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    const std::string index = (scratch / (std::string(jobs) + ".db")).string();
    const RunResult first = batchIn(scratch.path(), {jobs, "--index", index, "--changes", "t"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, marked("added", std::vector<std::string>(std::begin(names), std::end(names)),
                                scratch.path()));
    EXPECT_EQ(first.err, "");
  }
  fs::remove_all(t / "d");
  fs::remove(t / "m.mp3");
  fs::remove(t / "zz.mp3");  // after the last directory walked: after its tree
  writeFile(t / "d", readFile(fixtures[0]));  // a file where the directory was
  writeFile(t / "n.mp3", readFile(fixtures[1]));
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    const std::string index = (scratch / (std::string(jobs) + ".db")).string();
    const RunResult r = batchIn(scratch.path(), {jobs, "--index", index, "--changes", "-a", "t"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, marked("added", {"t/d"}, scratch.path()) + removedReports +
                         marked("added", {"t/n.mp3"}, scratch.path()) + removedLast);
    // The index is updated as by any run: nothing is left to report.
    EXPECT_EQ(batchIn(scratch.path(), {jobs, "--index", index, "--changes", "-a", "t"}).out, "");
  }
}

// A directory made between the files of one stored row splits it in two
// runs of the walk: the row is rewritten, so that no name is kept twice
// and later runs report only what changed.
TEST(Changes, ADirectoryMadeInsideARowSplitsItCleanly) {
  ScratchDir scratch;
  const std::string fixture = readFile(fixtureFiles()[0]);
  for (const char* name : {"a1", "a2", "a3", "a4", "a6", "a7", "a8", "a9"})
    writeFile(scratch / "t" / (std::string(name) + ".mp3"), fixture);
  const std::string index = (scratch / "i.db").string();
  const std::vector<std::string> run = {"--index", index, "--changes", "t"};
  // Rows of files older than the settle window: kept as they are when
  // nothing in them changes.
  std::this_thread::sleep_for(kTrustDelay);
  ASSERT_EQ(batchIn(scratch.path(), run).status, 0);
  writeFile(scratch / "t" / "a5d" / "x.mp3", readFile(fixtureFiles()[1]));
  std::this_thread::sleep_for(kTrustDelay);
  EXPECT_EQ(batchIn(scratch.path(), run).out, marked("added", {"t/a5d/x.mp3"}, scratch.path()));
  const std::string a7 = marked("removed", {"t/a7.mp3"}, scratch.path());
  fs::remove(scratch / "t" / "a7.mp3");
  EXPECT_EQ(batchIn(scratch.path(), run).out, a7);
  const std::string x = marked("removed", {"t/a5d/x.mp3"}, scratch.path());
  fs::remove_all(scratch / "t" / "a5d");
  EXPECT_EQ(batchIn(scratch.path(), run).out, x);
  EXPECT_EQ(batchIn(scratch.path(), run).out, "");
}

// A file stored within the settle window of a run is read again by the
// next one, which does not report it unless its key changed; a change of
// its change time alone (chmod) is a change.
TEST(Changes, AFileReadAgainForTheSettleWindowIsReportedOnlyWhenItsKeyChanged) {
  ScratchDir scratch;
  writeFile(scratch / "t" / "a.mp3", readFile(fixtureFiles()[0]));
  const std::string index = (scratch / "i.db").string();
  const std::vector<std::string> run = {"--index", index, "--changes", "t"};
  EXPECT_EQ(batchIn(scratch.path(), run).out, marked("added", {"t/a.mp3"}, scratch.path()));
  // Stored as untrusted: read again now, and once more after the delay.
  EXPECT_EQ(batchIn(scratch.path(), run).out, "");
  std::this_thread::sleep_for(kTrustDelay);
  EXPECT_EQ(batchIn(scratch.path(), run).out, "");
  ASSERT_EQ(::chmod((scratch / "t" / "a.mp3").c_str(), 0600), 0);
  EXPECT_EQ(batchIn(scratch.path(), run).out, marked("changed", {"t/a.mp3"}, scratch.path()));
  ASSERT_EQ(::chmod((scratch / "t" / "a.mp3").c_str(), 0644), 0);
  EXPECT_EQ(batchIn(scratch.path(), run).out, marked("changed", {"t/a.mp3"}, scratch.path()));
  EXPECT_EQ(batchIn(scratch.path(), run).out, "");
}

}  // namespace
}  // namespace id3sift::index
