// Process tests of the walk options (--exclude, --max-depth, -x, --ext)
// and of --files-from entries too long to take or holding a NUL: output
// order, errors and exit status, in reports and in JSON Lines, at one and
// at several jobs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "batch/batch_test_support.h"

namespace id3sift::batch {
namespace {

using namespace id3sift::testing;

const std::string kTryHelp = "Try 'id3sift-batch --help' for more information.\n";
constexpr bool kSanitized = ID3SIFT_SANITIZED;

// Each "path" of a JSON Lines output in order, with "!" before those of
// error records, and `root` + "/" taken off the front.
std::vector<std::string> jsonPaths(const std::string& out, const std::string& root) {
  std::vector<std::string> paths;
  const std::string key = "{\"path\":\"";
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    if (line.compare(0, key.size(), key) != 0) {
      paths.push_back("?" + line);
      continue;
    }
    std::string path = line.substr(key.size(), line.find('"', key.size()) - key.size());
    if (path.compare(0, root.size() + 1, root + "/") == 0) path.erase(0, root.size() + 1);
    const bool error = line.find("\"error\":") != std::string::npos;
    paths.push_back((error ? "!" : "") + path);
  }
  return paths;
}

// A tree with names each option takes or leaves: extensions in several
// cases, hidden names, three levels of directories, dangling links (which
// are errors only where they would be taken) and a link to a directory.
class WalkOptionsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto fixtures = fixtureFiles();
    ASSERT_GE(fixtures.size(), 4u);
    std::size_t k = 0;
    for (const char* name :
         {".h.mp3", ".hd/x.mp3", "Live/l.mp3", "Live/sub/m.mp3", "a.mp3", "b.flac", "c.MP3",
          "d1/d2/d3/deep.mp3", "d1/d2/two.Ogg", "d1/one.mp3", "keep.bak", "x.mp3.bak"}) {
      writeFile(root() / name, readFile(fixtures[k++ % fixtures.size()]));
    }
    fs::create_symlink("nowhere", root() / "dangling.flac");
    fs::create_symlink("nowhere", root() / "dangling.mp3");
    fs::create_symlink("d1", root() / "link-dir");
  }
  fs::path root() const { return scratch_.path() / "tree"; }

  // Runs `options` on the tree as a report at -j1 and as JSON Lines at -j4
  // and checks both against `items`: names below the tree in order, "!"
  // before a dangling link's.
  void expectWalk(const std::vector<std::string>& options, const std::vector<std::string>& items) {
    std::vector<std::string> files;
    std::string errors;
    for (const std::string& item : items) {
      if (item[0] == '!') {
        errors += "id3sift-batch: " + root().string() + "/" + item.substr(1) +
                  ": No such file or directory\n";
      } else {
        files.push_back(root().string() + "/" + item);
      }
    }
    std::string label;
    for (const std::string& option : options) label += "[" + option + "]";
    std::vector<std::string> args = options;
    args.push_back(root().string());

    args.insert(args.begin(), "-j1");
    const RunResult report = runBatch(args);
    EXPECT_FALSE(report.hung) << label;
    EXPECT_EQ(report.out, expectedReports(files)) << label;
    EXPECT_EQ(report.err, errors) << label;
    EXPECT_EQ(report.status, errors.empty() ? 0 : 1) << label;

    args[0] = "-j4";
    args.insert(args.begin(), "--format=jsonl");
    const RunResult json = runBatch(args);
    EXPECT_FALSE(json.hung) << label;
    EXPECT_EQ(jsonPaths(json.out, root().string()), items) << label << " jsonl";
    EXPECT_EQ(json.err, errors) << label << " jsonl";
    EXPECT_EQ(json.status, errors.empty() ? 0 : 1) << label << " jsonl";
  }

  ScratchDir scratch_;
};

using Items = std::vector<std::string>;

// Everything the default walk takes, in order: names in strcmp order, a
// directory's contents at its place.
const Items kDefault = {"Live/l.mp3",        "Live/sub/m.mp3", "a.mp3",        "c.MP3",
                        "d1/d2/d3/deep.mp3", "d1/one.mp3",     "!dangling.mp3"};

Items without(Items items, const std::string& item) {
  items.erase(std::find(items.begin(), items.end(), item));
  return items;
}

Items plus(Items items, const Items& more) {
  items.insert(items.end(), more.begin(), more.end());
  return items;
}

TEST_F(WalkOptionsTree, EachOptionAloneAndWithTheOthers) {
  const struct {
    Items options;
    Items items;
  } cases[] = {
      {{}, kDefault},
      // Depth: the entries of a directory PATH are at depth 1.
      {{"--max-depth=0"}, {}},
      {{"--max-depth=1"}, {"a.mp3", "c.MP3", "!dangling.mp3"}},
      {{"--max-depth=2"}, {"Live/l.mp3", "a.mp3", "c.MP3", "d1/one.mp3", "!dangling.mp3"}},
      {{"--max-depth=1", "--max-depth=4"}, kDefault},  // the last one counts
      // A glob without "/" is matched against names at any depth; a
      // directory left out is not entered.
      {{"--exclude=Live"}, without(without(kDefault, "Live/l.mp3"), "Live/sub/m.mp3")},
      {{"--exclude=l.mp3", "--exclude=d3/"},
       {"Live/sub/m.mp3", "a.mp3", "c.MP3", "d1/one.mp3", "!dangling.mp3"}},
      {{"--exclude=a.mp3/"}, kDefault},  // directories only
      {{"--exclude=tree"}, kDefault},    // never the PATH itself
      {{"--exclude=*.mp3"}, {"c.MP3"}},  // case counts; the dangling link goes too
      {{"--exclude=dangling.*"}, without(kDefault, "!dangling.mp3")},
      // A glob with "/" is matched against the path below the PATH.
      {{"--exclude=/d1/d2"}, without(kDefault, "d1/d2/d3/deep.mp3")},
      {{"--exclude=d1/*/d3"}, without(kDefault, "d1/d2/d3/deep.mp3")},
      {{"--exclude=d2/d3"}, kDefault},  // no d2 directly in the PATH
      {{"--exclude=**/sub/*.mp3"}, without(kDefault, "Live/sub/m.mp3")},
      // Extensions replace mp3, in any case, with or without the dot.
      {{"--ext=flac"}, {"b.flac", "!dangling.flac"}},
      {{"--ext=.FLAC", "--ext=mp3"},
       {"Live/l.mp3", "Live/sub/m.mp3", "a.mp3", "b.flac", "c.MP3", "d1/d2/d3/deep.mp3",
        "d1/one.mp3", "!dangling.flac", "!dangling.mp3"}},
      {{"--ext=ogg", "--ext=bak", "--exclude=x.*"}, {"d1/d2/two.Ogg", "keep.bak"}},
      // With --hidden, --all-files and --follow.
      {{"--hidden", "--exclude=.hd"}, plus({".h.mp3"}, kDefault)},
      {{"--hidden", "--exclude=.*"}, kDefault},
      {{"-a", "--max-depth=1", "--exclude=*.bak"},
       {"a.mp3", "b.flac", "c.MP3", "!dangling.flac", "!dangling.mp3"}},
      {{"-L", "--max-depth=2"},
       {"Live/l.mp3", "a.mp3", "c.MP3", "d1/one.mp3", "!dangling.mp3", "link-dir/one.mp3"}},
      // The path a glob sees is the walk's, through the link.
      {{"-L", "--exclude=/d1/d2"},
       plus(without(kDefault, "d1/d2/d3/deep.mp3"),
            {"link-dir/d2/d3/deep.mp3", "link-dir/one.mp3"})},
      {{"-L", "--exclude=link-dir"}, kDefault},
      // All on one device.
      {{"-x", "-L"}, plus(kDefault, {"link-dir/d2/d3/deep.mp3", "link-dir/one.mp3"})},
      {{"--one-file-system"}, kDefault},
  };
  for (const auto& c : cases) expectWalk(c.options, c.items);
}

TEST_F(WalkOptionsTree, NamedPathsAreScannedWhateverTheOptions) {
  // A file named as a PATH or in a list is at depth 0 and taken whatever
  // its name; a directory PATH at --max-depth=0 gives nothing.
  RunOptions options;
  options.input = root().string() + "/keep.bak\n";
  const RunResult r = runBatch({"--max-depth=0", "--exclude=*.mp3", "--ext=flac", "-x",
                                (root() / "a.mp3").string(), root().string(), "-T", "-"},
                               options);
  EXPECT_EQ(r.out, expectedReports({(root() / "a.mp3").string(), (root() / "keep.bak").string()}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(WalkOptionsTree, ADirectoryLeftOutIsNeverOpened) {
  if (std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is missing or cannot trace here";
  // (A sanitizer's leak check cannot run under ptrace: it is turned off.)
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string noLeakCheck =
      "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
  const std::string log = (scratch_ / "opens.log").string();
  // The names of the directories a run opens, from an strace log.
  auto opened = [&](const char* jobs, const std::string& option) {
    const RunResult r =
        runProcess("/usr/bin/env", {"env", noLeakCheck, "strace", "-f", "-qq", "-e", "trace=/^open",
                                    "-o", log, kBatch, jobs, option, root().string()});
    EXPECT_EQ(r.status, 1) << "the dangling link is met";
    std::set<std::string> names;
    const std::string opens = readFile(log);
    for (std::size_t at = 0; at < opens.size();) {
      const std::size_t end = std::min(opens.find('\n', at), opens.size());
      const std::string line = opens.substr(at, end - at);
      at = end + 1;
      const std::size_t quote = line.find('"');
      const std::size_t close = line.find('"', quote + 1);
      if (line.find("O_DIRECTORY") == std::string::npos || close == std::string::npos) continue;
      names.insert(fs::path(line.substr(quote + 1, close - quote - 1)).filename().string());
    }
    return names;
  };
  using Names = std::set<std::string>;
  for (const char* jobs : {"-j1", "-j4"}) {
    EXPECT_EQ(opened(jobs, "--exclude=Live"), (Names{"tree", "d1", "d2", "d3"})) << jobs;
    EXPECT_EQ(opened(jobs, "--exclude=/d1/d2"), (Names{"tree", "Live", "sub", "d1"})) << jobs;
    EXPECT_EQ(opened(jobs, "--max-depth=2"), (Names{"tree", "Live", "d1"})) << jobs;
  }
}

TEST(BatchWalkOptions, UsageErrors) {
  const struct {
    Items args;
    std::string message;
  } cases[] = {
      {{"--ext="}, "--ext needs an extension"},
      {{"--ext=."}, "--ext needs an extension"},
      {{"--ext=a/b"}, "invalid extension 'a/b' (a name holds no '/')"},
      {{"--ext"}, "option '--ext' requires an argument"},
      {{"-a", "--ext=mp3"}, "--ext and --all-files cannot be used together"},
      {{"--exclude="}, "--exclude needs a pattern"},
      {{"--exclude=/"}, "invalid pattern '/' (it matches no name)"},
      {{"--exclude=a/../b"}, "invalid pattern 'a/../b' (it matches no name)"},
      {{"--exclude=x\\"}, "invalid pattern 'x\\' (it matches no name)"},
      {{"--max-depth=-1"}, "invalid depth '-1' (0 or more)"},
      {{"--max-depth=1x"}, "invalid depth '1x' (0 or more)"},
      {{"--max-depth=99999999999"}, "invalid depth '99999999999' (0 or more)"},
      {{"--max-depth"}, "option '--max-depth' requires an argument"},
  };
  for (const auto& c : cases) {
    const RunResult r = runBatch(c.args);
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, "id3sift-batch: " + c.message + "\n" + kTryHelp) << c.args[0];
    EXPECT_EQ(r.status, 2) << c.args[0];
  }
}

TEST(BatchWalkOptions, ManyDoubleStarsOnADeepTreeCostLittle) {
  // 40 directories deep: a search of every way eight "**" split each path
  // takes minutes; one pass per path takes milliseconds.
  ScratchDir scratch;
  fs::path deep = scratch / "tree";
  for (int k = 0; k < 40; ++k) deep /= "a";
  writeFile(deep / "b.mp3", readFile(fixtureFiles()[0]));
  writeFile(deep / "x.mp3", readFile(fixtureFiles()[1]));
  RunOptions options;
  options.deadline = 10;
  for (const char* jobs : {"-j1", "-j4"}) {
    // Three that match nothing and one that leaves b.mp3 out.
    const RunResult r = runBatch({jobs, "--exclude=**/a/**/a/**/a/**/a/**/a/**/a/**/a/**/b",
                                  "--exclude=**/**/a/**/**/a/**/**/a/**/**/b",
                                  "--exclude=**/a/**/**/**/**/**/**/**/b",
                                  "--exclude=**/a/**/a/**/a/**/a/**/a/**/a/**/a/**/b.mp3",
                                  (scratch / "tree").string()},
                                 options);
    EXPECT_FALSE(r.hung) << jobs;
    EXPECT_EQ(r.out, expectedReports({(deep / "x.mp3").string()})) << jobs;
    EXPECT_EQ(r.err, "") << jobs;
    EXPECT_EQ(r.status, 0) << jobs;
  }
}

// ------------------------------------------------------------------ devices

// The device of `path`, or 0.
dev_t deviceOf(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

TEST(BatchWalkOptions, OneFileSystemDoesNotFollowALinkToAnotherDevice) {
  ScratchDir scratch;
  const fs::path shm = "/dev/shm";
  if (deviceOf(shm) == 0 || deviceOf(shm) == deviceOf(scratch.path()) ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "needs a writable /dev/shm on another device than " << scratch.path();
  std::string pattern = (shm / "id3sift-batch-test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path other = pattern;
  const auto fixtures = fixtureFiles();
  writeFile(other / "far.mp3", readFile(fixtures[0]));
  const fs::path root = scratch / "tree";
  writeFile(root / "a.mp3", readFile(fixtures[1]));
  fs::create_directory_symlink(other, root / "elsewhere");
  writeFile(root / "z.mp3", readFile(fixtures[2]));
  const std::string a = (root / "a.mp3").string(), z = (root / "z.mp3").string();
  for (const char* jobs : {"-j1", "-j4"}) {
    EXPECT_EQ(runBatch({jobs, "-L", root.string()}).out,
              expectedReports({a, (root / "elsewhere/far.mp3").string(), z}))
        << jobs;
    const RunResult r = runBatch({jobs, "-L", "-x", root.string()});
    EXPECT_EQ(r.out, expectedReports({a, z})) << jobs;
    EXPECT_EQ(r.status, 0) << jobs;
    // A PATH on the other device is its own root.
    EXPECT_EQ(runBatch({jobs, "-x", (root / "elsewhere").string()}).out,
              expectedReports({(root / "elsewhere/far.mp3").string()}))
        << jobs;
  }
  fs::remove_all(other);
}

TEST(BatchWalkOptions, OneFileSystemDoesNotEnterAMountPoint) {
  // A tmpfs mounted inside the tree, in a mount namespace of the test's own.
  ScratchDir scratch;
  const fs::path root = scratch / "tree";
  const auto fixtures = fixtureFiles();
  writeFile(root / "a.mp3", readFile(fixtures[0]));
  writeFile(root / "z/z.mp3", readFile(fixtures[1]));
  fs::create_directories(root / "mnt");
  auto inNamespace = [&](const std::vector<std::string>& batchArgs) {
    std::vector<std::string> argv = {
        "unshare",
        "-m",
        "sh",
        "-c",
        "mount -t tmpfs tmpfs \"$0\" && mkdir \"$0/in\" && cp \"$1\" \"$0/in/m.mp3\" && "
        "shift && exec \"$@\"",
        (root / "mnt").string(),
        fixtures[2].string(),
        kBatch};
    argv.insert(argv.end(), batchArgs.begin(), batchArgs.end());
    return runProcess("/usr/bin/unshare", argv);
  };
  if (::geteuid() != 0 || inNamespace({"--version"}).status != 0)
    GTEST_SKIP() << "needs root and unshare(1) to mount a tmpfs in a mount namespace";
  const std::string a = (root / "a.mp3").string(), z = (root / "z/z.mp3").string();
  const std::string inMount = "tag info for " + (root / "mnt/in/m.mp3").string() + "\n";
  for (const char* jobs : {"-j1", "-j4"}) {
    const RunResult all = inNamespace({jobs, root.string()});
    EXPECT_NE(all.out.find(inMount), std::string::npos) << jobs;
    const RunResult one = inNamespace({jobs, "-x", root.string()});
    EXPECT_EQ(one.out, expectedReports({a, z})) << jobs;
    EXPECT_EQ(one.err, "") << jobs;
    EXPECT_EQ(one.status, 0) << jobs;
  }
}

// --------------------------------------------------------------- path lists

TEST(BatchPathLists, AnEntryTooLongIsOneErrorAtItsPlaceAndTheRunGoesOn) {
  ScratchDir scratch;
  const std::string dir = scratch.path().string();
  writeFile(scratch / "one.mp3", readFile(fixtureFiles()[0]));
  writeFile(scratch / "two.mp3", readFile(fixtureFiles()[1]));
  const std::string one = toolReport("one.mp3", dir), two = toolReport("two.mp3", dir);
  // Longer than the system takes, and longer than a list entry may be: the
  // second is named by its first 256 bytes.
  const std::string longPath = "long/" + std::string(5000, 'p');
  const std::string tooLong = "long/" + std::string(70000, 'q');
  const std::string shown = tooLong.substr(0, 256) + "...";
  const std::string errors = "id3sift-batch: " + longPath + ": File name too long\n" +
                             "id3sift-batch: " + shown + ": File name too long\n";
  for (const char separator : {'\n', '\0'}) {
    const std::string list = std::string("one.mp3") + separator + longPath + separator + tooLong +
                             separator + "two.mp3" + separator;
    writeFile(scratch / "list", list);
    for (const char* jobs : {"-j1", "-j4"}) {
      SCOPED_TRACE(std::string(jobs) + (separator == '\0' ? " -0" : ""));
      std::vector<std::string> args = {jobs, "-T", "list"};
      if (separator == '\0') args.push_back("-0");
      RunOptions options;
      options.workingDirectory = dir;
      const RunResult r = runBatch(args, options);
      EXPECT_EQ(r.out, one + two);
      EXPECT_EQ(r.err, errors);
      EXPECT_EQ(r.status, 1);

      args.push_back("--format=jsonl");
      const RunResult json = runBatch(args, options);
      EXPECT_EQ(jsonPaths(json.out, dir),
                (Items{"one.mp3", "!" + longPath, "!" + shown, "two.mp3"}));
      EXPECT_NE(json.out.find(
                    "{\"path\":\"" + shown +
                    "\",\"error\":\"Unable to open file\",\"reason\":\"File name too long\"}\n"),
                std::string::npos);
      EXPECT_EQ(json.err, errors);
      EXPECT_EQ(json.status, 1);
    }
  }
}

// A list entry with a NUL in it: the file named by the bytes before the NUL
// exists, and must not be read in its stead.
class NulInListEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(scratch_ / "one.mp3", readFile(fixtureFiles()[0]));
    writeFile(scratch_ / "lib/a/track00.mp3", readFile(fixtureFiles()[1]));
    writeFile(scratch_ / "two.mp3", readFile(fixtureFiles()[2]));
    writeFile(scratch_ / "list", "one.mp3\n" + withNul_ + "\ntwo.mp3\n");
    options_.workingDirectory = dir();
  }
  std::string dir() const { return scratch_.path().string(); }
  std::string reports() const { return toolReport("one.mp3", dir()) + toolReport("two.mp3", dir()); }

  const std::string withNul_ = std::string("lib/a/track00.mp3\0/etc/passwd", 29);
  const std::string error_ = "id3sift-batch: " + withNul_ + ": Invalid argument\n";
  ScratchDir scratch_;
  RunOptions options_;
};

TEST_F(NulInListEntry, IsOneErrorAtItsPlaceAndNothingIsRead) {
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    const RunResult r = runBatch({jobs, "-T", "list"}, options_);
    EXPECT_EQ(r.out, reports());
    EXPECT_EQ(r.err, error_);
    EXPECT_EQ(r.status, 1);

    const RunResult json = runBatch({jobs, "-f", "jsonl", "-T", "list"}, options_);
    EXPECT_EQ(jsonPaths(json.out, dir()),
              (Items{"one.mp3", "!lib/a/track00.mp3\\u0000/etc/passwd", "two.mp3"}));
    EXPECT_NE(json.out.find("{\"path\":\"lib/a/track00.mp3\\u0000/etc/passwd\",\"error\":"
                            "\"Unable to open file\",\"reason\":\"Invalid argument\"}\n"),
              std::string::npos);
    EXPECT_EQ(json.err, error_);
    EXPECT_EQ(json.status, 1);
  }
}

TEST_F(NulInListEntry, GetsNoIndexRow) {
  const std::string sqlite = "/usr/bin/sqlite3";
  if (::access(sqlite.c_str(), X_OK) != 0) GTEST_SKIP() << "needs the sqlite3 program";
  const std::string index = (scratch_ / "index.db").string();
  for (int run = 0; run < 2; ++run) {  // the second with the index made
    const RunResult r = runBatch({"--index", index, "-T", "list"}, options_);
    EXPECT_EQ(r.out, reports()) << run;
    EXPECT_EQ(r.err, error_) << run;
    EXPECT_EQ(r.status, 1) << run;
  }
  const RunResult rows =
      runProcess(sqlite, {"sqlite3", index, "SELECT CAST(name AS TEXT) FROM files ORDER BY name"});
  EXPECT_EQ(rows.out, "one.mp3\ntwo.mp3\n");
  EXPECT_EQ(rows.status, 0) << rows.err;
}

TEST(BatchPathLists, AnEndlessEntryKeepsMemoryBoundedAndARunWithoutReaderEnds) {
  ScratchDir scratch;
  const std::string dir = scratch.path().string();
  writeFile(scratch / "one.mp3", readFile(fixtureFiles()[0]));
  // 64 MiB of NUL bytes as one entry, then one to take.
  RunOptions options;
  options.workingDirectory = dir;
  options.input = std::string(64 << 20, '\0') + "\none.mp3\n";
  for (const char* jobs : {"-j1", "-j4"}) {
    const RunResult r = runBatch({jobs, "-T", "-"}, options);
    EXPECT_EQ(r.out, toolReport("one.mp3", dir)) << jobs;
    EXPECT_EQ(r.err, "id3sift-batch: " + std::string(256, '\0') + "...: File name too long\n")
        << jobs;
    EXPECT_EQ(r.status, 1) << jobs;
    if (!kSanitized) {
      // The entry held whole costs 208,276 KiB; today some 3,900.
      EXPECT_LT(r.peakKiB, 32 * 1024) << jobs;
    }
  }
  // The zero device is an entry without end: once the reader of the output
  // has gone, the run ends (quietly, as for any reader that goes away).
  RunOptions gone;
  gone.out = Stream::NoReader;
  gone.ignoreSigpipe = true;
  gone.deadline = 10;
  for (const char* jobs : {"-j1", "-j4"}) {
    const RunResult r = runBatch({jobs, "--format=jsonl", "-T", "/dev/zero"}, gone);
    EXPECT_FALSE(r.hung) << jobs;
    EXPECT_EQ(r.status, 2) << jobs;
    if (!kSanitized) {
      // An entry held whole grows without end (535,752 KiB at 256 MiB); today 3,600.
      EXPECT_LT(r.peakKiB, 32 * 1024) << jobs;
    }
  }
}

}  // namespace
}  // namespace id3sift::batch
