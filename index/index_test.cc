// Process tests of id3sift-batch --index. The oracle is the same run
// without the index (which the other process tests hold to id3sift): with
// it, stdout, stderr and the exit status must be the same bytes, whatever
// changed in the tree since the index was written. Also: an unchanged file
// is not opened; runs killed at random moments leave an index that checks
// out and that the next run repairs; files that cannot serve as an index
// are refused and left as they were; a reader and a second run can share
// the index with a running one.
//
// The randomized tests take their seed from ID3SIFT_TEST_SEED when it is
// set (a fixed one otherwise) and print it when they fail.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "batch/batch_test_support.h"

namespace id3sift::index {
namespace {

using namespace id3sift::testing;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

const bool kRoot = ::geteuid() == 0;
// Root reads and writes everything: the runs that need an unreadable file
// or an unwritable directory run as this user instead.
constexpr int kNobody = 65534;

// A file whose change time is within a second of a run's start is read
// again by the next run; tests that want rows trusted let this much time
// pass after changing files.
constexpr auto kTrustDelay = 1100ms;

std::uint32_t seedOr(std::uint32_t fallback) {
  const char* text = std::getenv("ID3SIFT_TEST_SEED");
  return text != nullptr && *text != '\0' ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10))
                                          : fallback;
}

std::string seedNote(std::uint32_t seed) {
  return "seed " + std::to_string(seed) + " (ID3SIFT_TEST_SEED=" + std::to_string(seed) +
         " repeats this run)";
}

// ------------------------------------------------------------ running

// id3sift-batch run in `cwd`; as the unprivileged user when `unprivileged`
// and the tests run as root.
struct Batch {
  std::string cwd;
  bool unprivileged = false;

  RunResult operator()(const std::vector<std::string>& args) const {
    RunOptions options;
    options.workingDirectory = cwd;
    options.deadline = 120;
    if (unprivileged && kRoot) options.uid = options.gid = kNobody;
    return runBatch(args, options);
  }
  RunResult indexed(const std::string& index, std::vector<std::string> args) const {
    args.insert(args.begin(), {"--index", index});
    return (*this)(args);
  }
};

// Where two outputs first differ, with a little of each around it.
std::string firstDifference(const std::string& expected, const std::string& got) {
  const auto at = static_cast<std::size_t>(
      std::mismatch(expected.begin(), expected.end(), got.begin(), got.end()).first -
      expected.begin());
  const std::size_t from = at < 80 ? 0 : at - 80;
  return "first difference at byte " + std::to_string(at) + " of " +
         std::to_string(expected.size()) + " / " + std::to_string(got.size()) +
         "\n  without the index: ..." + expected.substr(from, 200) +
         "\n  with the index:    ..." + got.substr(std::min(from, got.size()), 200);
}

// The same bytes on both streams and the same end.
::testing::AssertionResult sameRun(const RunResult& plain, const RunResult& indexed) {
  if (plain.hung || indexed.hung) return ::testing::AssertionFailure() << "a run hung";
  if (plain.status != indexed.status || plain.signal != indexed.signal) {
    return ::testing::AssertionFailure()
           << "exit " << plain.status << " without the index, " << indexed.status
           << " with it; stderr without it: " << plain.err.substr(0, 300)
           << "; stderr with it: " << indexed.err.substr(0, 300);
  }
  if (plain.err != indexed.err)
    return ::testing::AssertionFailure() << "stderr: " << firstDifference(plain.err, indexed.err);
  if (plain.out != indexed.out)
    return ::testing::AssertionFailure() << "stdout: " << firstDifference(plain.out, indexed.out);
  return ::testing::AssertionSuccess();
}

// A run in the background with its output in files (or thrown away);
// killed when it goes out of scope unless it was waited for.
class BackgroundRun {
 public:
  BackgroundRun(const std::vector<std::string>& args, const std::string& cwd,
                const std::string& out = "/dev/null", const std::string& err = "/dev/null") {
    std::vector<std::string> argv = {"id3sift-batch"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (::posix_spawn(&pid_, kBatch.c_str(), &actions, nullptr, pointers.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~BackgroundRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  bool started() const { return pid_ > 0; }
  // Still running (not yet ended).
  bool running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  void kill() const {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  // The wait status.
  int wait() {
    if (pid_ > 0) {
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// ------------------------------------------------------------ the index

// The index read through SQLite's C API.
class Database {
 public:
  explicit Database(const fs::path& path, int flags = SQLITE_OPEN_READWRITE) {
    sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    sqlite3_busy_timeout(db_, 30000);
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The first column of the first row of `sql` as text: "" when there is
  // no row, "error: ..." when it fails.
  std::string value(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      return std::string("error: ") + sqlite3_errmsg(db_);
    std::string text;
    const int step = sqlite3_step(statement);
    if (step == SQLITE_ROW) {
      const auto* bytes = sqlite3_column_text(statement, 0);
      text = bytes != nullptr ? reinterpret_cast<const char*>(bytes) : "NULL";
    } else if (step != SQLITE_DONE) {
      text = std::string("error: ") + sqlite3_errmsg(db_);
    }
    sqlite3_finalize(statement);
    return text;
  }
  bool run(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string integrityOf(const fs::path& index) {
  return Database(index).value("PRAGMA integrity_check");
}

std::string rowsOf(const fs::path& index) {
  return Database(index).value("SELECT count(*) FROM files");
}

// The files a JSON Lines run scanned: its records that are not errors.
std::string scannedIn(const std::string& jsonl) {
  long count = 0;
  std::size_t at = 0;
  while (at < jsonl.size()) {
    std::size_t end = jsonl.find('\n', at);
    if (end == std::string::npos) end = jsonl.size();
    const std::string_view line(jsonl.data() + at, end - at);
    if (line.starts_with("{\"path\":") && line.find(",\"error\":") == std::string_view::npos)
      ++count;
    at = end + 1;
  }
  return std::to_string(count);
}

// The names in a directory, and what each file holds.
std::map<std::string, std::string> contentsOf(const fs::path& directory) {
  std::map<std::string, std::string> all;
  for (const auto& entry : fs::directory_iterator(directory))
    all[entry.path().filename().string()] = entry.is_regular_file() ? readFile(entry.path()) : "";
  return all;
}

// A finished index of a small tree, written by id3sift-batch itself.
void makeIndex(const fs::path& index, const fs::path& tree) {
  const RunResult made = runBatch({"--index", index.string(), tree.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_FALSE(fs::exists(index.string() + "-wal"));
}

// ------------------------------------------------------------ trees

// Bytes like the start of a tagged MP3 file: an ID3v2 heading and text
// frames with random words (user texts first, so that one never runs to
// the end of the window), or a real fixture; cut or padded with NULs to
// `size` unless it is 0. Two calls almost never report alike.
std::string tagBytes(std::mt19937& rng, std::size_t size = 0) {
  static const std::vector<fs::path> fixtures = fixtureFiles();
  std::string bytes;
  if (size == 0 && !fixtures.empty() && rng() % 4 == 0) {
    bytes = readFile(fixtures[rng() % fixtures.size()]);
  } else {
    auto word = [&rng] {
      std::string text;
      for (std::size_t n = 3 + rng() % 12; n > 0; --n) text += static_cast<char>('a' + rng() % 26);
      return text;
    };
    auto frame = [&bytes](const char* id, const std::string& text) {
      bytes += id;
      bytes += std::string("\0\0\0", 3) + static_cast<char>(text.size() + 1) + std::string("\0\0\3", 3);
      bytes += text;
    };
    bytes = std::string("ID3\4\0\0\0\0\0\0", 10);
    for (std::size_t n = rng() % 3; n > 0; --n) frame("TXXX", word() + std::string(1, '\0') + word());
    if (rng() % 4 != 0) frame("TDRC", std::to_string(1950 + rng() % 75));
    for (const char* id : {"TALB", "TIT2", "TPE1", "TSSE"}) {
      if (rng() % 5 != 0) frame(id, word() + " " + word());
    }
    bytes.append(rng() % 400, '\0');
  }
  if (size != 0) bytes.resize(size, '\0');
  return bytes;
}

void putTimes(const fs::path& path, const struct stat& from) {
  const timespec times[2] = {from.st_atim, from.st_mtim};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A music library that the tests change at random, the way people, tag
// editors and file managers do.
class Library {
 public:
  Library(fs::path root, std::mt19937& rng, bool unreadableFiles)
      : root_(std::move(root)), rng_(rng), unreadableFiles_(unreadableFiles) {
    fs::create_directories(root_);
  }
  const fs::path& root() const { return root_; }

  void populate(int files, int directories) {
    std::vector<fs::path> places = {root_};
    for (int k = 0; k < directories; ++k) {
      places.push_back(places[rng_() % places.size()] / ("d" + std::to_string(k)));
      fs::create_directories(places.back());
    }
    for (int k = 0; k < files; ++k) add(places[rng_() % places.size()]);
  }

  // A new file in `directory`: mostly *.mp3, some *.MP3, hidden, not
  // music at all, or with a name that is not text.
  void add(const fs::path& directory) {
    static const char* const kForms[] = {"%.mp3", "%.mp3", "%.mp3", "%.mp3", "%.mp3",
                                         "%.MP3", ".%.mp3", "%.txt", "% \xc3\xa9\n\xff.mp3"};
    std::string name = kForms[rng_() % std::size(kForms)];
    name.replace(name.find('%'), 1, "n" + std::to_string(next_++));
    writeFile(directory / name, tagBytes(rng_));
  }

  // One random change, described.
  std::string edit() {
    const std::vector<fs::path> files = entries(fs::file_type::regular);
    std::vector<fs::path> directories = entries(fs::file_type::directory);
    directories.push_back(root_);
    enum Kind { Rewrite, Replace, Truncate, Delete, Add, Unreadable, ToDirectory, RemoveDirectory,
                ToFifo, Swap, Move, Link, kKinds };
    Kind kind = static_cast<Kind>(rng_() % kKinds);
    if (files.size() < 2) kind = Add;
    if (kind == Unreadable && !unreadableFiles_) kind = Rewrite;
    if (kind == RemoveDirectory && directories.size() < 3) kind = Delete;
    const std::size_t pick = files.empty() ? 0 : rng_() % files.size();
    const fs::path file = files.empty() ? root_ : files[pick];
    // Another file than `file`.
    const fs::path other =
        files.size() < 2 ? root_ : files[(pick + 1 + rng_() % (files.size() - 1)) % files.size()];
    const fs::path directory = directories[rng_() % directories.size()];
    struct stat before {};
    ::stat(file.c_str(), &before);
    const std::size_t size = static_cast<std::size_t>(before.st_size);
    switch (kind) {
      case Rewrite:
        // A tag editor that puts the old modification time back.
        writeFile(file, tagBytes(rng_, std::max<std::size_t>(size, 1)));
        putTimes(file, before);
        return "rewrote " + file.string() + " at its size, old times put back";
      case Replace: {
        const fs::path partial = file.parent_path() / ".partial";
        writeFile(partial, tagBytes(rng_, std::max<std::size_t>(size, 1)));
        putTimes(partial, before);
        fs::rename(partial, file);
        return "replaced " + file.string() + " by a rename, same size and times";
      }
      case Truncate:
        fs::resize_file(file, size == 0 ? 0 : rng_() % size);
        return "truncated " + file.string();
      case Delete: fs::remove(file); return "deleted " + file.string();
      case Add: add(directory); return "added a file to " + directory.string();
      case Unreadable: {
        const bool readable = (before.st_mode & 0444) != 0;
        ::chmod(file.c_str(), readable ? 0 : 0644);
        return (readable ? "made unreadable " : "made readable again ") + file.string();
      }
      case ToDirectory:
        fs::remove(file);
        fs::create_directory(file);
        if (rng_() % 2 == 0) add(file);
        return "turned " + file.string() + " into a directory";
      case RemoveDirectory: {
        fs::path gone = directory;
        while (gone == root_) gone = directories[rng_() % directories.size()];
        fs::remove_all(gone);
        return "removed the directory " + gone.string();
      }
      case ToFifo:
        fs::remove(file);
        ::mkfifo(file.c_str(), 0644);
        return "turned " + file.string() + " into a FIFO";
      case Swap: {
        const fs::path held = root_ / ".held";
        fs::rename(file, held);
        fs::rename(other, file);
        fs::rename(held, other);
        return "swapped " + file.string() + " and " + other.string();
      }
      case Move: {
        const fs::path to = directory / ("m" + std::to_string(next_++) + ".mp3");
        fs::rename(file, to);
        return "moved " + file.string() + " to " + to.string();
      }
      case Link: {
        // To a file or, for -L, a directory (perhaps one above: a loop).
        const bool toFile = rng_() % 2 == 0;
        const fs::path link = directory / ("l" + std::to_string(next_++) + (toFile ? ".mp3" : ""));
        fs::create_symlink(toFile ? file : directories[rng_() % directories.size()], link);
        return "linked " + link.string() + " to " + fs::read_symlink(link).string();
      }
      case kKinds: break;
    }
    return {};
  }

  // Adds files until there are `count` regular files.
  void topUp(std::size_t count) {
    std::vector<fs::path> directories = entries(fs::file_type::directory);
    directories.push_back(root_);
    for (std::size_t have = entries(fs::file_type::regular).size(); have < count; ++have)
      add(directories[rng_() % directories.size()]);
  }

  // Gives every file a new modification time, so that the next run writes
  // every row again.
  void touchAll() {
    const timespec now{static_cast<time_t>(::time(nullptr)) - 100 - static_cast<time_t>(rng_() % 1000), 0};
    const timespec times[2] = {now, now};
    for (const fs::path& file : entries(fs::file_type::regular))
      ::utimensat(AT_FDCWD, file.c_str(), times, 0);
  }

 private:
  std::vector<fs::path> entries(fs::file_type type) const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.symlink_status().type() == type) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path root_;
  std::mt19937& rng_;
  bool unreadableFiles_;
  int next_ = 0;
};

// A scratch directory that the unprivileged user can walk, with an index
// directory it can write.
struct Workplace {
  Workplace() {
    ::umask(022);
    ::chmod(scratch.path().c_str(), 0755);
    fs::create_directory(scratch / "db");
    if (kRoot && ::chown((scratch / "db").c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown";
  }
  std::string index() const { return (scratch / "db" / "library.db").string(); }
  ScratchDir scratch;
};

// ------------------------------------------------------------ equivalence

// Rounds of random changes; after each, runs in both formats, at one job
// and several, each against the same run without the index. The first run
// of a round meets the changes, the others read what it stored. Then the
// index holds one row per file scanned.
TEST(IndexUnderChange, EveryRunEqualsTheSameRunWithoutTheIndex) {
  const std::uint32_t seed = seedOr(20261221);
  SCOPED_TRACE(seedNote(seed));
  std::mt19937 rng(seed);
  Workplace place;
  Library library(place.scratch / "lib", rng, true);
  library.populate(70, 8);
  const Batch batch{place.scratch.path().string(), true};
  const std::vector<std::vector<std::string>> kinds = {
      {"-f", "report", "-j1"}, {"-f", "jsonl", "-j4"}, {"-f", "jsonl", "-j1"}, {"-f", "report", "-j4"}};
  const std::vector<std::vector<std::string>> widenings = {{}, {}, {}, {"--hidden"}, {"-a"}, {"-L"}};
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    std::string changes;
    for (int n = round == 0 ? 0 : 3 + static_cast<int>(rng() % 6); n > 0; --n)
      changes += "\n  " + library.edit();
    // Rows stored from here on trust the change times they hold.
    std::this_thread::sleep_for(kTrustDelay);
    const std::vector<std::string>& widen = widenings[rng() % widenings.size()];
    SCOPED_TRACE("round " + std::to_string(round) + changes);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      std::vector<std::string> args = widen;
      const auto& kind = kinds[(static_cast<std::size_t>(round) + k) % kinds.size()];
      args.insert(args.end(), kind.begin(), kind.end());
      // Relative and absolute spellings of the tree name the same rows.
      args.push_back(k % 2 == 0 ? "lib" : library.root().string());
      const RunResult plain = batch(args);
      EXPECT_TRUE(sameRun(plain, batch.indexed(place.index(), args)))
          << (k == 0 ? "first run after the changes: " : "a later run: ") << args[args.size() - 2]
          << " " << args[args.size() - 3] << " " << args.back();
    }
    std::vector<std::string> list = widen;
    list.insert(list.end(), {"-f", "jsonl", "lib"});
    EXPECT_EQ(rowsOf(place.index()), scannedIn(batch(list).out)) << "rows in the index";
    if (HasFailure()) break;
  }
}

// The parts of a run that the randomized test meets only by chance: a walk
// of part of the tree, a named file, an unreadable directory.
TEST(IndexUnderChange, RowsGoOnlyWhereTheRunLooked) {
  Workplace place;
  const fs::path lib = place.scratch / "lib";
  const auto fixtures = fixtureFiles();
  ASSERT_GE(fixtures.size(), 6u);
  const char* const kFiles[] = {"lib/a/1.mp3", "lib/a/2.mp3", "lib/b/3.mp3",
                                "lib/b/4.mp3", "lib/b/c/5.mp3", "other/6.mp3"};
  for (std::size_t k = 0; k < std::size(kFiles); ++k)
    writeFile(place.scratch / kFiles[k], readFile(fixtures[k]));
  const Batch batch{place.scratch.path().string(), true};
  auto step = [&](const std::vector<std::string>& args, const std::string& rows) {
    SCOPED_TRACE(args.back());
    EXPECT_TRUE(sameRun(batch(args), batch.indexed(place.index(), args)));
    EXPECT_EQ(rowsOf(place.index()), rows);
  };
  step({"lib", "other"}, "6");
  fs::remove(place.scratch / "lib/b/3.mp3");
  fs::remove(place.scratch / "other/6.mp3");
  // Not walked: lib/b and other keep their rows.
  step({"lib/a"}, "6");
  step({"lib/a/1.mp3"}, "6");
  // Could not be read: the rows below lib/b stay, the gone one too.
  ::chmod((lib / "b").c_str(), 0);
  if (kRoot || ::access((lib / "b").c_str(), R_OK) != 0) step({"lib"}, "6");
  ::chmod((lib / "b").c_str(), 0755);
  step({"lib"}, "5");
  step({"other"}, "4");
  // A named file that can no longer be read loses its row.
  ::chmod((lib / "a/2.mp3").c_str(), 0);
  if (kRoot || ::access((lib / "a/2.mp3").c_str(), R_OK) != 0) step({"lib/a/2.mp3"}, "3");
}

// The index's connections come out of the run's descriptor budget: from
// the lowest open-file limit that a run with the index accepts upwards,
// each run on a deep tree, with the index or without it, gives the whole
// output of a run without a limit, or says that the tree is too deep for
// what the limit leaves (and stops there); never does a file or the index
// run out of descriptors. The reference is a run without a limit, so that
// the run without the index at each limit is held to the same rule (in
// the messages, "without the index" is then the run without a limit).
TEST(IndexUnderChange, LowOpenFileLimitsAreCountedWithTheIndex) {
  ScratchDir scratch;
  std::mt19937 rng(3);
  fs::path deep = scratch / "lib";
  for (int level = 0; level < 10; ++level, deep /= "d" + std::to_string(level)) {
    for (int k = 0; k < 3; ++k) writeFile(deep / ("f" + std::to_string(k) + ".mp3"), tagBytes(rng));
  }
  const std::string index = (scratch / "library.db").string();
  for (const char* jobs : {"-j1", "-j3"}) {
    SCOPED_TRACE(jobs);
    RunOptions options;
    options.workingDirectory = scratch.path().string();
    const RunResult whole = runBatch({jobs, "lib"}, options);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto verdict = [&](const RunResult& run) -> ::testing::AssertionResult {
      const ::testing::AssertionResult same = sameRun(whole, run);
      if (same) return same;
      if (run.status == 2 && whole.out.starts_with(run.out) &&
          std::count(run.err.begin(), run.err.end(), '\n') == 1 &&
          run.err.ends_with("(the tree is deeper than the open-file limit allows; see ulimit -n)\n"))
        return ::testing::AssertionSuccess();
      return same;
    };
    options.rlimitNofile = 8;
    while (runBatch({"--index", index, jobs, "lib"}, options).err.find("too few file descriptors") !=
           std::string::npos) {
      ASSERT_LT(++options.rlimitNofile, 256);
    }
    bool throughWithIndex = false;
    for (const long lowest = options.rlimitNofile; options.rlimitNofile < lowest + 24;
         ++options.rlimitNofile) {
      // A new index, then one to read from.
      if (options.rlimitNofile % 2 == 0) fs::remove(index);
      const RunResult plain = runBatch({jobs, "lib"}, options);
      const RunResult indexed = runBatch({"--index", index, jobs, "lib"}, options);
      EXPECT_TRUE(verdict(plain)) << "at " << options.rlimitNofile << " descriptors, no index";
      EXPECT_TRUE(verdict(indexed)) << "at " << options.rlimitNofile << " descriptors, indexed";
      throughWithIndex = throughWithIndex || sameRun(whole, indexed);
    }
    EXPECT_TRUE(throughWithIndex) << "no limit tried let the whole tree through the index";
  }
}

// ------------------------------------------------------------ reads avoided

// The names of the .mp3 files opened in an strace log of open calls.
std::set<std::string> musicOpened(const std::string& log) {
  std::set<std::string> names;
  std::size_t at = 0;
  while ((at = log.find("open", at)) != std::string::npos) {
    const std::size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end - at);
    at = end;
    const std::size_t quote = line.find('"');
    const std::size_t close = line.find('"', quote + 1);
    if (quote == std::string::npos || close == std::string::npos) continue;
    const std::string path = line.substr(quote + 1, close - quote - 1);
    if (path.ends_with(".mp3")) names.insert(fs::path(path).filename().string());
  }
  return names;
}

TEST(IndexReadsAvoided, ASecondRunOpensOnlyWhatChanged) {
  if (std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is missing or cannot trace here";
  ScratchDir scratch;
  const auto fixtures = fixtureFiles();
  ASSERT_GE(fixtures.size(), 3u);
  for (std::size_t k = 0; k < fixtures.size(); ++k) {
    writeFile(scratch / "lib" / "a" / ("a" + std::to_string(k) + ".mp3"), readFile(fixtures[k]));
    writeFile(scratch / "lib" / "b" / "c" / ("c" + std::to_string(k) + ".mp3"), readFile(fixtures[k]));
  }
  writeFile(scratch / "single.mp3", readFile(fixtures[0]));
  const std::string index = (scratch / "library.db").string();
  const Batch batch{scratch.path().string()};
  const std::vector<std::string> args = {"lib", "single.mp3"};
  std::this_thread::sleep_for(kTrustDelay);
  const RunResult plain = batch(args);
  ASSERT_TRUE(sameRun(plain, batch.indexed(index, args)));

  // The .mp3 files a run opens under strace; its output must be `expected`.
  // (A sanitizer's leak check cannot run under ptrace: it is turned off.)
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string noLeakCheck =
      "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
  auto traced = [&](const char* jobs, const RunResult& expected) {
    const std::string log = (scratch / "opens.log").string();
    RunOptions options;
    options.workingDirectory = scratch.path().string();
    const RunResult run = runProcess(
        "/usr/bin/env", {"env", noLeakCheck, "strace", "-f", "-qq", "-e", "trace=/^open", "-o", log,
                         kBatch, "--index", index, jobs, "lib", "single.mp3"},
        options);
    EXPECT_TRUE(sameRun(expected, run)) << jobs;
    const std::string opens = readFile(log);
    EXPECT_NE(opens.find("library.db"), std::string::npos) << "the log holds the opens";
    return musicOpened(opens);
  };
  for (const char* jobs : {"-j1", "-j4"})
    EXPECT_EQ(traced(jobs, plain), std::set<std::string>()) << jobs;

  // Rewritten with its old modification time put back: only the change
  // time tells, and only that file is read.
  const fs::path changed = scratch / "lib" / "b" / "c" / "c1.mp3";
  struct stat before {};
  ASSERT_EQ(::stat(changed.c_str(), &before), 0);
  std::mt19937 rng(1);
  writeFile(changed, tagBytes(rng, static_cast<std::size_t>(before.st_size)));
  putTimes(changed, before);
  const RunResult plainAfter = batch(args);
  ASSERT_NE(plainAfter.out, plain.out) << "the rewrite changes the report";
  EXPECT_EQ(traced("-j4", plainAfter), std::set<std::string>{"c1.mp3"});
}

// ------------------------------------------------------------ crash safety

// Runs killed with SIGKILL at random moments while they build, rewrite and
// prune the index; after each, the index passes SQLite's integrity check,
// the next run with it equals the run without it, and no build file of a
// new index is left.
TEST(IndexCrashSafety, RunsKilledAtRandomMomentsLeaveAGoodIndex) {
  const std::uint32_t seed = seedOr(4242);
  SCOPED_TRACE(seedNote(seed));
  std::mt19937 rng(seed);
  ScratchDir scratch;
  Library library(scratch / "lib", rng, false);
  library.populate(1500, 30);
  const std::string index = (scratch / "library.db").string();
  const Batch batch{scratch.path().string()};
  std::this_thread::sleep_for(kTrustDelay);

  // How long a run that writes every row takes: the kills fall within it.
  // A kind of run that ended before its kill gets a shorter window.
  const auto started = Clock::now();
  ASSERT_EQ(batch.indexed(index, {"-j2", "lib"}).status, 0);
  const auto lasts = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
  std::int64_t window[3] = {lasts.count(), lasts.count(), lasts.count()};

  constexpr int kKills = 20;
  int kills = 0;
  const auto deadline = Clock::now() + 90s;
  for (int attempt = 0; kills < kKills && Clock::now() < deadline; ++attempt) {
    // What the killed run has to do: build a new index, write every row
    // again, or take in scattered changes (deleted files and directories
    // among them).
    std::string work;
    switch (attempt % 3) {
      case 0:
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(index + suffix);
        work = "a new index";
        break;
      case 1:
        library.touchAll();
        work = "every row again";
        break;
      default:
        for (int n = 0; n < 30; ++n) library.edit();
        library.topUp(1500);
        work = "scattered changes";
    }
    const std::string jobs = attempt % 2 == 0 ? "-j1" : "-j3";
    SCOPED_TRACE("attempt " + std::to_string(attempt) + ": " + work + ", " + jobs);
    {
      BackgroundRun run({"--index", index, jobs, "lib"}, scratch.path().string());
      ASSERT_TRUE(run.started());
      std::int64_t& within = window[attempt % 3];
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % (within + 1)));
      run.kill();
      const int status = run.wait();
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        ++kills;
      } else {
        within = std::max<std::int64_t>(within * 3 / 4, 1000);
      }
    }
    if (fs::exists(index)) {
      EXPECT_EQ(integrityOf(index), "ok");
    }
    EXPECT_TRUE(sameRun(batch({jobs, "lib"}), batch.indexed(index, {jobs, "lib"})));
    // A new index's build file that a killed run left is taken over.
    EXPECT_FALSE(fs::exists(index + "-new"));
    if (HasFailure()) break;
  }
  EXPECT_GE(kills, kKills) << "runs killed before they ended";
}

// ------------------------------------------------------------ refusals

// Files that are no index of ours, damaged, or too new: exit 2, one line
// naming the file and why, and the file and its directory as they were.
TEST(IndexRefusals, FilesThatCannotServeAreLeftAsTheyWere) {
  ScratchDir scratch;
  const fs::path lib = scratch / "lib";
  writeFile(lib / "a.mp3", readFile(fixtureFiles().front()));
  auto realIndex = [&](const fs::path& path) { makeIndex(path, lib); };
  auto rewrite = [](const fs::path& path, const std::function<void(std::string&)>& change) {
    std::string bytes = readFile(path);
    change(bytes);
    writeFile(path, bytes);
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"text", [](const fs::path& p) { writeFile(p, "artist,title\nsomeone,something\n"); },
       "not an id3sift index"},
      {"short", [](const fs::path& p) { writeFile(p, "SQLite"); }, "not an id3sift index"},
      {"another database",
       [](const fs::path& p) {
         Database db(p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
         ASSERT_TRUE(db.run("CREATE TABLE songs (title TEXT); INSERT INTO songs VALUES ('x')"));
       },
       "not an id3sift index"},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "not an id3sift index"},
      {"garbled pages",
       [&](const fs::path& p) {
         realIndex(p);
         rewrite(p, [](std::string& b) {
           for (std::size_t k = 4096; k < b.size(); ++k) b[k] = static_cast<char>(b[k] ^ 0x5a);
         });
       },
       "damaged index"},
      {"cut short",
       [&](const fs::path& p) {
         realIndex(p);
         rewrite(p, [](std::string& b) { b.resize(4096 + 100); });
       },
       "damaged index"},
      {"garbled heading",
       [&](const fs::path& p) {
         realIndex(p);
         rewrite(p, [](std::string& b) { b.replace(16, 8, 8, '\xff'); });
       },
       "damaged index"},
      {"a symbolic link",
       [&](const fs::path& p) {
         realIndex(p.parent_path() / "real.db");
         fs::create_symlink("real.db", p);
       },
       "cannot open the index: a symbolic link"},
      {"a newer version",
       [&](const fs::path& p) {
         realIndex(p);
         ASSERT_TRUE(Database(p).run("PRAGMA user_version = 5"));
       },
       "made by a newer id3sift-batch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path place = scratch / c.name;
    fs::create_directory(place);
    const fs::path index = place / "library.db";
    c.make(index);
    const auto before = contentsOf(place);
    for (const char* jobs : {"-j1", "-j4"}) {
      const RunResult r = runBatch({"--index", index.string(), jobs, lib.string()});
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.starts_with("id3sift-batch: " + index.string() + ": " + c.says)) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_TRUE(contentsOf(place) == before) << "the index was touched";
    }
  }
}

// An index of an older version is rebuilt, and the run goes on as usual.
TEST(IndexRefusals, AnOlderIndexIsRebuilt) {
  ScratchDir scratch;
  const auto fixtures = fixtureFiles();
  for (std::size_t k = 0; k < fixtures.size(); ++k)
    writeFile(scratch / "lib" / fixtures[k].filename(), readFile(fixtures[k]));
  const std::string lib = (scratch / "lib").string();
  struct Case {
    const char* name;
    std::string sql;
  };
  const std::vector<Case> cases = {
      {"a first draft", "PRAGMA application_id = 1768174434; PRAGMA user_version = 0;"
                        "CREATE TABLE files (path TEXT PRIMARY KEY, report TEXT);"
                        "INSERT INTO files VALUES ('" + lib + "/gone.mp3', 'old');"},
      // Version 1 as it made its tables, with rows for files that are
      // there (one with user texts, its key their own) and one that is gone.
      {"version 1",
       "PRAGMA application_id = 1768174434; PRAGMA user_version = 1;"
       "CREATE TABLE files (id INTEGER PRIMARY KEY, path BLOB NOT NULL UNIQUE, dir BLOB NOT NULL,"
       " dev INTEGER NOT NULL, ino INTEGER NOT NULL, size INTEGER NOT NULL,"
       " mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL,"
       " TDRC BLOB, TYER BLOB, TALB BLOB, TIT2 BLOB, TPE1 BLOB, TSSE BLOB, APIC BLOB,"
       " TXXXCount INTEGER NOT NULL);"
       "CREATE INDEX files_by_dir ON files (dir);"
       "CREATE TABLE user_texts (file_id INTEGER NOT NULL REFERENCES files (id) ON DELETE CASCADE,"
       " slot INTEGER NOT NULL, text BLOB NOT NULL, PRIMARY KEY (file_id, slot)) WITHOUT ROWID;"
       "INSERT INTO files VALUES (1, CAST('" + lib + "/gone.mp3' AS BLOB), CAST('" + lib +
           "' AS BLOB), 1, 2, 3, 4, 5, NULL, CAST('noDate' AS BLOB), NULL, NULL, NULL, NULL,"
           " NULL, 1);"
       "INSERT INTO user_texts VALUES (1, 1, CAST('Comment = old' AS BLOB));"
       "INSERT INTO files SELECT 2, CAST('" + lib + "/" + fixtures.front().filename().string() +
           "' AS BLOB), CAST('" + lib + "' AS BLOB), 1, 2, 3, 4, 5, NULL, NULL, NULL, NULL,"
           " CAST('stale' AS BLOB), NULL, NULL, 0;"},
      // Version 3 kept each file's text report in its row too: its rows
      // have the same columns but another layout, and are not read.
      {"version 3",
       "PRAGMA application_id = 1768174434; PRAGMA user_version = 3;"
       "CREATE TABLE runs (mode INTEGER NOT NULL, dir BLOB NOT NULL, first BLOB NOT NULL,"
       " entries BLOB NOT NULL, files TEXT NOT NULL, sum INTEGER NOT NULL, UNIQUE (mode, dir, first));"
       "CREATE VIEW files AS SELECT runs.dir AS dir, CAST(f.value->>'name' AS BLOB) AS name"
       " FROM runs, json_each(runs.files) AS f WHERE mode = 0;"
       "INSERT INTO runs VALUES (0, CAST('" + lib + "' AS BLOB), CAST('gone.mp3' AS BLOB),"
           " x'01000000', '[{\"name\":\"gone.mp3\"}]', 0);"},
  };
  const Batch batch{scratch.path().string()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path index = scratch / (std::string(c.name) + ".db");
    {
      Database old(index, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      ASSERT_TRUE(old.run(c.sql));
    }
    EXPECT_TRUE(sameRun(batch({"-f", "jsonl", "lib"}),
                        batch.indexed(index.string(), {"-f", "jsonl", "lib"})));
    Database rebuilt(index);
    EXPECT_EQ(rebuilt.value("PRAGMA user_version"), "4");
    EXPECT_EQ(rebuilt.value("SELECT group_concat(name, ' ') FROM"
                            " (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name)"),
              "runs");
    EXPECT_EQ(rebuilt.value("SELECT group_concat(name, ' ') FROM"
                            " (SELECT name FROM sqlite_master WHERE type = 'view' ORDER BY name)"),
              "file_entries files keyed_entries parses");
    EXPECT_EQ(rowsOf(index), std::to_string(fixtures.size()));
    EXPECT_EQ(rebuilt.value("SELECT count(*) FROM files WHERE name = CAST('gone.mp3' AS BLOB)"), "0");
    EXPECT_TRUE(sameRun(batch({"lib"}), batch.indexed(index.string(), {"lib"})));
  }
}

// A location the run cannot write: refused before anything is scanned,
// the index as it was and nothing left beside it.
TEST(IndexRefusals, AnIndexThatCannotBeWrittenIsRefused) {
  Workplace place;
  const fs::path lib = place.scratch / "lib";
  writeFile(lib / "a.mp3", readFile(fixtureFiles().front()));
  const Batch batch{place.scratch.path().string(), true};
  // Root writes everywhere: then the runs are the unprivileged user's, and
  // the places are root's.
  const fs::path locked = place.scratch / "locked";
  const fs::path open = place.scratch / "db";
  fs::create_directory(locked);
  if (!kRoot) ::chmod(locked.c_str(), 0555);
  auto owned = [](const fs::path& path) {
    if (kRoot && ::chown(path.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown";
  };
  struct Case {
    const char* name;
    fs::path index;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"a new index in a directory it cannot write", locked / "new.db", [] {}},
      {"an index in a directory it cannot write", locked / "library.db",
       [&] {
         ::chmod(locked.c_str(), 0755);
         makeIndex(locked / "library.db", lib);
         owned(locked / "library.db");
         if (!kRoot) ::chmod(locked.c_str(), 0555);
       }},
      {"an index file it cannot write", open / "read-only.db",
       [&] {
         makeIndex(open / "read-only.db", lib);
         ::chmod((open / "read-only.db").c_str(), 0444);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    if (!kRoot && ::access(c.index.parent_path().c_str(), W_OK) == 0 &&
        ::access(c.index.c_str(), W_OK) == 0)
      GTEST_SKIP() << "permissions are not enforced here";
    const auto before = contentsOf(c.index.parent_path());
    const RunResult r = batch.indexed(c.index.string(), {lib.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "") << "refused before any scan";
    EXPECT_TRUE(r.err.starts_with("id3sift-batch: " + c.index.string() + ": cannot ")) << r.err;
    EXPECT_NE(r.err.find("ermission denied"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(contentsOf(c.index.parent_path()) == before) << "the location was touched";
  }
}

// A small file system of its own, mounted for the test (root only).
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  bool remount(const std::string& options) {
    return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
  }
  bool remountReadOnly() {
    return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Unmounted (its files gone with it) and mounted again, empty.
  bool unmount() {
    mounted_ = mounted_ && ::umount(at_.c_str()) != 0;
    return !mounted_;
  }
  bool mountAgain(const std::string& size) {
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    return mounted_;
  }
  // Fills all but `leave` bytes.
  void fill(std::size_t leave) {
    struct statvfs info {};
    ::statvfs(at_.c_str(), &info);
    const std::size_t free = info.f_bavail * info.f_frsize;
    writeFile(at_ / "filler", std::string(free > leave ? free - leave : 0, 'x'));
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(IndexRefusals, AReadOnlyFileSystemIsRefused) {
  if (!kRoot) GTEST_SKIP() << "mounting a file system needs root";
  ScratchDir scratch;
  writeFile(scratch / "lib" / "a.mp3", readFile(fixtureFiles().front()));
  SmallFileSystem small(scratch / "small", "1m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const fs::path index = scratch / "small" / "library.db";
  makeIndex(index, scratch / "lib");
  writeFile(scratch / "lib" / "b.mp3", readFile(fixtureFiles().back()));
  ASSERT_TRUE(small.remountReadOnly());
  const auto before = contentsOf(scratch / "small");
  const RunResult r = runBatch({"--index", index.string(), (scratch / "lib").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("id3sift-batch: " + index.string() + ": cannot ")) << r.err;
  EXPECT_NE(r.err.find("ead-only"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(contentsOf(scratch / "small") == before);
}

// A file system that fills up during the run: exit 2 with the reason, the
// index as it was; once there is room the next run is whole again.
TEST(IndexRefusals, AFullFileSystemStopsTheRunAndKeepsTheIndex) {
  if (!kRoot) GTEST_SKIP() << "mounting a file system needs root";
  ScratchDir scratch;
  const fs::path lib = scratch / "lib";
  writeFile(lib / "a.mp3", readFile(fixtureFiles().front()));
  SmallFileSystem small(scratch / "small", "1m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const fs::path index = scratch / "small" / "library.db";
  makeIndex(index, lib);
  const std::string indexBytes = readFile(index);
  // Rows of some 16 KiB each (a user text that runs to the window's end),
  // far more than the room left.
  std::string big = "ID3\4\0\0\0\0\0\0TXXX\0\0\0\x20\0\0\3comment\0"s;
  big.append(16384 - big.size(), 'w');
  for (int k = 0; k < 100; ++k) writeFile(lib / ("big" + std::to_string(k) + ".mp3"), big);
  small.fill(64 * 1024);
  const Batch batch{scratch.path().string()};
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    const RunResult r = batch.indexed(index.string(), {jobs, "lib"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "id3sift-batch: " + index.string() +
                         ": cannot update the index: database or disk is full\n");
    EXPECT_TRUE(readFile(index) == indexBytes) << "the index was changed";
    EXPECT_EQ(integrityOf(index), "ok");
  }
  fs::remove(scratch / "small" / "filler");
  ASSERT_TRUE(small.remount("size=16m"));
  EXPECT_TRUE(sameRun(batch({"lib"}), batch.indexed(index.string(), {"lib"})));
  EXPECT_EQ(rowsOf(index), "101");
}

// ------------------------------------------------------------ damage

// Bits flipped in an index, one at a time in a copy of a good one: in the
// rows, in SQLite's own pages, in free room. A run on each copy gives the
// plain run's output (stdout and exit status; stderr may add a line about
// a damaged row) or exit 2; never wrong output with exit 0 or 1. Half the
// flips fall anywhere, half on bytes that are not zero (most of a small
// index with 64 KiB pages is empty room).
TEST(IndexDamage, AFlippedBitGivesTheRightOutputOrExit2) {
  const std::uint32_t seed = seedOr(20261221);
  ScratchDir scratch;
  makeOddTree(scratch / "lib");
  const auto fixtures = fixtureFiles();
  for (std::size_t k = 0; k < fixtures.size(); ++k)
    writeFile(scratch / "lib" / "more" / fixtures[k].filename(), readFile(fixtures[k]));
  writeFile(scratch / "lib" / "more" / "cut.mp3", readFile(fixtures.front()).substr(0, 30));
  std::this_thread::sleep_for(kTrustDelay);
  const Batch batch{scratch.path().string()};
  const std::vector<std::vector<std::string>> modes = {
      {"lib"}, {"-f", "jsonl", "lib"}, {"--parse", "lib"}, {"--parse", "-f", "jsonl", "lib"}};
  std::vector<RunResult> plain;
  const fs::path good = scratch / "good.db";
  for (const auto& mode : modes) {
    plain.push_back(batch(mode));
    ASSERT_LE(plain.back().status, 1) << plain.back().err;
    ASSERT_TRUE(sameRun(plain.back(), batch.indexed(good.string(), mode)));
  }
  ASSERT_FALSE(fs::exists(good.string() + "-wal"));
  const std::string bytes = readFile(good);
  std::vector<std::size_t> used;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (bytes[k] != '\0') used.push_back(k);
  }

  constexpr int kFlips = 200, kWorkers = 4;
  std::mt19937 rng(seed);
  struct Flip {
    std::size_t at;
    int bit;
    std::size_t mode;
    std::string outcome, note;
  };
  std::vector<Flip> flips(kFlips);
  for (int k = 0; k < kFlips; ++k) {
    const std::size_t at = k % 2 == 0 ? rng() % bytes.size() : used[rng() % used.size()];
    flips[static_cast<std::size_t>(k)] = {at, static_cast<int>(rng() % 8), rng() % modes.size(), {}, {}};
  }
  auto run = [&](int worker) {
    for (int k = worker; k < kFlips; k += kWorkers) {
      Flip& flip = flips[static_cast<std::size_t>(k)];
      const fs::path copy = scratch / ("flip" + std::to_string(k) + ".db");
      std::string damaged = bytes;
      damaged[flip.at] = static_cast<char>(damaged[flip.at] ^ (1 << flip.bit));
      writeFile(copy, damaged);
      const RunResult& expected = plain[flip.mode];
      const RunResult got = batch.indexed(copy.string(), modes[flip.mode]);
      // The lines about damaged rows, and what is left.
      const std::string note = "id3sift-batch: " + copy.string() + ": a damaged row (";
      std::string err;
      bool noted = false;
      for (std::size_t at = 0; at < got.err.size();) {
        const std::size_t end = std::min(got.err.find('\n', at), got.err.size());
        const std::string line = got.err.substr(at, end + 1 - at);
        at = end + 1;
        if (line.starts_with(note)) {
          noted = true;
        } else {
          err += line;
        }
      }
      if (!got.hung && got.signal == 0 && got.status == 2) {
        flip.outcome = "exit 2";
      } else if (!got.hung && got.signal == 0 && got.status == expected.status && got.out == expected.out &&
                 err == expected.err) {
        flip.outcome = noted ? "right, damaged row read again" : "right";
      } else {
        flip.outcome = "WRONG";
        flip.note = "exit " + std::to_string(got.status) + "; " +
                    (got.out != expected.out ? "stdout: " + firstDifference(expected.out, got.out)
                                             : "stderr: " + firstDifference(expected.err, err));
      }
      fs::remove(copy);
      fs::remove(copy.string() + "-wal");
      fs::remove(copy.string() + "-shm");
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) workers.emplace_back(run, w);
  for (std::thread& worker : workers) worker.join();

  std::map<std::string, int> counts;
  std::string wrong;
  for (const Flip& flip : flips) {
    ++counts[flip.outcome];
    if (flip.outcome == "WRONG")
      wrong += "\n  bit " + std::to_string(flip.bit) + " of byte " + std::to_string(flip.at) + " of " +
               std::to_string(bytes.size()) + " (run " + std::to_string(flip.mode) + "): " + flip.note;
  }
  std::string summary = std::to_string(kFlips) + " flips:";
  for (const auto& [outcome, count] : counts) summary += " " + std::to_string(count) + " " + outcome + ";";
  std::printf("%s\n", summary.c_str());
  EXPECT_EQ(counts["WRONG"], 0) << summary << wrong << "\n" << seedNote(seed);
}

// ------------------------------------------------------------ shares

// The rows of the index under `directory` (itself and below).
std::string rowsUnder(const fs::path& index, const fs::path& directory) {
  const std::string dir = directory.string();
  return Database(index).value("SELECT count(*) FROM files WHERE dir = CAST('" + dir +
                               "' AS BLOB) OR substr(dir, 1, " + std::to_string(dir.size() + 1) +
                               ") = CAST('" + dir + "/' AS BLOB)");
}

// A root that is an empty directory on the file system its rows were read
// from is empty: its rows and those below it go, exit 0.
TEST(IndexShares, AnEmptiedRootOnItsOwnFileSystemLosesItsRows) {
  ScratchDir scratch;
  const auto fixtures = fixtureFiles();
  writeFile(scratch / "gone" / "a.mp3", readFile(fixtures[0]));
  writeFile(scratch / "gone" / "sub" / "b.mp3", readFile(fixtures[1]));
  writeFile(scratch / "kept" / "c.mp3", readFile(fixtures[2]));
  const fs::path index = scratch / "library.db";
  const Batch batch{scratch.path().string()};
  ASSERT_EQ(batch.indexed(index.string(), {"gone", "kept"}).status, 0);
  ASSERT_EQ(rowsUnder(index, scratch / "gone"), "2");
  fs::remove_all(scratch / "gone");
  fs::create_directory(scratch / "gone");
  EXPECT_TRUE(sameRun(batch({"gone", "kept"}), batch.indexed(index.string(), {"gone", "kept"})));
  EXPECT_EQ(rowsUnder(index, scratch / "gone"), "0");
  EXPECT_EQ(rowsUnder(index, scratch / "kept"), "1");
}

// A share that is not mounted leaves its mount point, an empty directory
// on another file system: its rows stay, with a line that says why, exit
// 1; the other roots go on as usual. Mounted again, the share is read as
// any tree.
TEST(IndexShares, AnUnmountedShareKeepsItsRows) {
  if (!kRoot) GTEST_SKIP() << "mounting a file system needs root";
  ScratchDir scratch;
  const auto fixtures = fixtureFiles();
  SmallFileSystem share(scratch / "share", "4m");
  if (!share.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  auto fill = [&] {
    writeFile(scratch / "share" / "a.mp3", readFile(fixtures[0]));
    writeFile(scratch / "share" / "sub" / "b.mp3", readFile(fixtures[1]));
  };
  fill();
  writeFile(scratch / "local" / "c.mp3", readFile(fixtures[2]));
  const fs::path index = scratch / "library.db";
  const Batch batch{scratch.path().string()};
  ASSERT_EQ(batch.indexed(index.string(), {"share", "local"}).status, 0);
  ASSERT_EQ(rowsUnder(index, scratch / "share"), "2");
  ASSERT_TRUE(share.unmount());
  ASSERT_TRUE(fs::is_empty(scratch / "share"));
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    const RunResult plain = batch({jobs, "share", "local"});
    const RunResult r = batch.indexed(index.string(), {jobs, "share", "local"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, "id3sift-batch: share: empty, and on another file system than when it was "
                     "indexed (not mounted?); its rows are kept\n");
    EXPECT_EQ(rowsUnder(index, scratch / "share"), "2");
    EXPECT_EQ(rowsUnder(index, scratch / "local"), "1");
    // --changes: no file of the share is removed.
    const RunResult changes = batch.indexed(index.string(), {jobs, "--changes", "share", "local"});
    EXPECT_EQ(changes.status, 1);
    EXPECT_EQ(changes.out, "");
    EXPECT_EQ(changes.err, r.err);
    EXPECT_EQ(rowsUnder(index, scratch / "share"), "2");
  }
  // In JSON Lines, the line is an error record too.
  const RunResult jsonl = batch.indexed(index.string(), {"-f", "jsonl", "share"});
  EXPECT_EQ(jsonl.status, 1);
  EXPECT_NE(jsonl.out.find("{\"path\":\"share\",\"error\":"), std::string::npos) << jsonl.out;
  EXPECT_EQ(rowsUnder(index, scratch / "share"), "2");

  ASSERT_TRUE(share.mountAgain("4m"));
  fill();
  EXPECT_TRUE(sameRun(batch({"share", "local"}), batch.indexed(index.string(), {"share", "local"})));
  EXPECT_EQ(rowsUnder(index, scratch / "share"), "2");
}

// ------------------------------------------------------------ sharing

// The sqlite3 shell reads the index while a run rewrites every row: each
// read sees a whole state (a row replaced is never seen half done). Only
// as the run closes the index, once all its output is out, does it lock
// the file for the moment it takes to fold the log into it; a shell
// without a busy timeout is then told so.
TEST(IndexSharing, TheShellReadsWhileARunWrites) {
  if (std::system("sqlite3 -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 shell";
  std::mt19937 rng(7);
  ScratchDir scratch;
  Library library(scratch / "lib", rng, false);
  library.populate(3000, 20);
  const std::string index = (scratch / "library.db").string();
  const Batch batch{scratch.path().string()};
  const RunResult plain = batch({"-j1", "lib"});
  ASSERT_EQ(batch.indexed(index, {"-j1", "lib"}).status, 0);
  const std::string rows = rowsOf(index) + "\n";
  const std::string out = (scratch / "out").string(), err = (scratch / "err").string();
  int readsDuring = 0, lockedAtTheEnd = 0;
  for (int attempt = 0; attempt < 5 && readsDuring < 10; ++attempt) {
    library.touchAll();
    BackgroundRun run({"--index", index, "-j1", "lib"}, scratch.path().string(), out, err);
    while (run.running()) {
      const RunResult read =
          runProcess("/usr/bin/env", {"env", "sqlite3", index, "SELECT count(*) FROM files;"});
      if (read.status != 0 && read.err.find("locked") != std::string::npos &&
          readFile(out) == plain.out) {
        ++lockedAtTheEnd;
        continue;
      }
      EXPECT_EQ(read.status, 0) << read.err;
      EXPECT_EQ(read.out, rows) << read.err;
      ++readsDuring;
    }
    const int status = run.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(err);
    EXPECT_TRUE(readFile(out) == plain.out);
    if (HasFailure()) break;
  }
  EXPECT_GE(readsDuring, 10) << "reads made while the run went on";
  // With a busy timeout, a read at the end waits instead.
  library.touchAll();
  BackgroundRun run({"--index", index, "-j1", "lib"}, scratch.path().string());
  while (run.running()) {
    const RunResult read = runProcess(
        "/usr/bin/env", {"env", "sqlite3", "-cmd", ".timeout 10000", index, "SELECT count(*) FROM files;"});
    EXPECT_EQ(read.out, rows) << read.err;
  }
}

// Two runs on one index at once, on a new index and on one with every row
// to write: both end well, with the output of a run without the index.
TEST(IndexSharing, TwoRunsAtOnceBothEndWell) {
  std::mt19937 rng(11);
  ScratchDir scratch;
  Library library(scratch / "lib", rng, false);
  library.populate(1500, 15);
  const std::string index = (scratch / "library.db").string();
  const Batch batch{scratch.path().string()};
  const RunResult plain = batch({"lib"});
  for (const char* start : {"a new index", "every row to write"}) {
    SCOPED_TRACE(start);
    if (fs::exists(index)) library.touchAll();
    std::vector<std::unique_ptr<BackgroundRun>> runs;
    for (const char* name : {"first", "second"}) {
      runs.push_back(std::make_unique<BackgroundRun>(
          std::vector<std::string>{"--index", index, "-j3", "lib"}, scratch.path().string(),
          (scratch / (std::string(name) + ".out")).string(),
          (scratch / (std::string(name) + ".err")).string()));
    }
    for (std::size_t k = 0; k < runs.size(); ++k) {
      const std::string name = k == 0 ? "first" : "second";
      const int status = runs[k]->wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << name << ": " << readFile(scratch / (name + ".err"));
      EXPECT_TRUE(readFile(scratch / (name + ".out")) == plain.out) << name;
      EXPECT_EQ(readFile(scratch / (name + ".err")), "") << name;
    }
    EXPECT_EQ(integrityOf(index), "ok");
    EXPECT_EQ(rowsOf(index), scannedIn(batch({"-f", "jsonl", "lib"}).out));
  }
}

// ------------------------------------------------------------ rows whole

// Overlapping roots: the first one rescans the directory's files and
// rewrites their rows while the later ones read them. Each row is read
// whole, so no report loses its user-text lines.
TEST(IndexRows, RowsRewrittenWhileReadAreReadWhole) {
  ScratchDir scratch;
  fs::path fixture;
  for (const fs::path& candidate : fixtureCopies(scratch / "fixtures")) {
    if (toolReport(candidate.string()).find("(TXXX)2/") != std::string::npos) fixture = candidate;
  }
  ASSERT_FALSE(fixture.empty()) << "a fixture with two user texts";
  const fs::path lib = scratch / "D";
  fs::create_directories(lib);
  for (int k = 0; k < 1500; ++k) {
    const fs::path copy = lib / ("t" + std::to_string(10000 + k) + ".mp3");
    ASSERT_EQ(::link(fixture.c_str(), copy.c_str()), 0) << std::strerror(errno);
  }
  std::vector<std::string> args = {"-j8"};
  for (int k = 0; k < 20; ++k) args.push_back("D");
  const Batch batch{scratch.path().string()};
  const RunResult plain = batch(args);
  const std::string index = (scratch / "library.db").string();
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A new change time that the run trusts: every row is rewritten by the
    // first root, as trusted rows that the later roots take.
    ::utimensat(AT_FDCWD, (lib / "t10000.mp3").c_str(), nullptr, 0);
    std::this_thread::sleep_for(kTrustDelay);
    ASSERT_TRUE(sameRun(plain, batch.indexed(index, args)));
  }
}

// ------------------------------------------------------------ memory

// A directory of 60,000 files: its rows are read a chunk at a time, so the
// indexed runs take no more memory than 40 MiB above the plain one.
TEST(IndexMemory, AHugeDirectoryIsReadInBoundedMemory) {
  if (ID3SIFT_SANITIZED) GTEST_SKIP() << "memory bounds mean nothing under a sanitizer";
  ScratchDir scratch;
  const auto fixtures = fixtureCopies(scratch / "fixtures");
  const fs::path flat = scratch / "lib" / "flat";
  fs::create_directories(flat);
  for (int k = 0; k < 60000; ++k) {
    const fs::path to = flat / ("track" + std::to_string(100000 + k) + ".mp3");
    ASSERT_EQ(::link(fixtures[k % fixtures.size()].c_str(), to.c_str()), 0) << std::strerror(errno);
  }
  for (int k = 0; k < 3; ++k)
    writeFile(scratch / "lib" / ("small" + std::to_string(k)) / "a.mp3", readFile(fixtures[k]));
  std::this_thread::sleep_for(kTrustDelay);
  RunOptions options;
  options.workingDirectory = scratch.path().string();
  options.keepOut = false;
  options.deadline = 120;
  const std::string index = (scratch / "library.db").string();
  const RunResult plain = runBatch({"-j8", "lib"}, options);
  ASSERT_EQ(plain.status, 0);
  for (const char* run : {"first", "unchanged"}) {
    SCOPED_TRACE(run);
    const RunResult indexed = runBatch({"-j8", "--index", index, "lib"}, options);
    ASSERT_EQ(indexed.status, 0);
    EXPECT_EQ(indexed.outDigest, plain.outDigest);
    // All rows read at once cost 85 MB; chunks 22-29 MB, the plain run 9.5 MB.
    EXPECT_LE(indexed.peakKiB, plain.peakKiB + 40 * 1024) << "plain " << plain.peakKiB;
  }
}

// ------------------------------------------------------------ keys

// Modification times past 2262 and before 1678 do not fit in 64-bit
// nanoseconds: the key keeps them exactly (seconds and nanoseconds), the
// next run reuses the row, and mtime_ns says NULL rather than a wrong time.
TEST(IndexKeys, TimesBeyondNanosecondsAreKeptExactly) {
  ScratchDir scratch;
  const auto fixtures = fixtureFiles();
  struct Case {
    const char* name;
    std::int64_t seconds;
    long nanoseconds;
    const char* mtimeNs;
  };
  const Case cases[] = {
      {"2300.mp3", 10413792000, 250000000, "NULL"},
      {"1670.mp3", -9467020800, 500000000, "NULL"},
      {"2001.mp3", 1000000000, 123456789, "1000000000123456789"},
  };
  // ext4 holds times from 1901 on; tmpfs holds them all.
  std::vector<fs::path> places = {scratch / "lib"};
  std::error_code error;
  if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) {
    std::string pattern = "/dev/shm/id3sift-index-test-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) places.emplace_back(pattern);
  }
  std::vector<std::string> args;
  std::vector<std::pair<std::string, const Case*>> kept;  // directory, case
  for (const fs::path& place : places) {
    for (const Case& c : cases) {
      const fs::path file = place / c.name;
      writeFile(file, readFile(fixtures[0]));
      const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(c.seconds), c.nanoseconds}};
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      if (info.st_mtim.tv_sec == c.seconds && info.st_mtim.tv_nsec == c.nanoseconds) {
        kept.emplace_back(place.string(), &c);
      } else {
        fs::remove(file);  // the file system cannot hold that time
      }
    }
    args.push_back(place.string());
  }
  std::this_thread::sleep_for(kTrustDelay);
  const std::string index = (scratch / "library.db").string();
  const Batch batch{scratch.path().string()};
  const RunResult plain = batch(args);
  ASSERT_TRUE(sameRun(plain, batch.indexed(index, args)));
  ASSERT_TRUE(sameRun(plain, batch.indexed(index, args)));
  Database db(index);
  std::set<std::string> seen;
  for (const auto& [directory, c] : kept) {
    SCOPED_TRACE(directory + "/" + c->name);
    const std::string where = " FROM files WHERE dir = CAST('" + directory +
                              "' AS BLOB) AND name = CAST('" + c->name + "' AS BLOB)";
    EXPECT_EQ(db.value("SELECT mtime_s || ' ' || mtime_nsec" + where),
              std::to_string(c->seconds) + " " + std::to_string(c->nanoseconds));
    EXPECT_EQ(db.value("SELECT mtime_ns" + where), c->mtimeNs);
    seen.insert(c->name);
  }
  EXPECT_TRUE(seen.contains("2300.mp3"));
  // Files modified in the 21st century, as mtime_ns and as mtime_s say it.
  EXPECT_EQ(db.value("SELECT count(*) FROM files WHERE mtime_ns >= 946684800000000000"
                     " AND mtime_ns < 4102444800000000000"),
            std::to_string(places.size()));
  EXPECT_EQ(db.value("SELECT count(*) FROM files WHERE mtime_s BETWEEN 946684800 AND 4102444799"),
            std::to_string(places.size()));
  if (places.size() > 1) fs::remove_all(places.back(), error);
}

// ------------------------------------------------------------ queries

// The example queries of the man page and the README, run as they are
// printed against an index of the fixtures, answer what the reports say.
TEST(IndexQueries, TheDocumentedQueriesWork) {
  ScratchDir scratch;
  const auto fixtures = fixtureFiles();
  for (const fs::path& fixture : fixtures)
    writeFile(scratch / "lib" / fixture.filename(), readFile(fixture));
  writeFile(scratch / "lib" / "untagged.mp3", std::string(2000, '\0'));
  // A second artist for an album, with two artists and no title; a title
  // in the ID3v1 tag alone.
  writeFile(scratch / "lib" / "duo.mp3", "ID3\4\0\0\0\0\0\x2c"
                                        "TALB\0\0\0\x0b\0\0\3Wide Album"
                                        "TPE1\0\0\0\x0d\0\0\3Second\0Guest"s +
                                            std::string(400, '\0'));
  std::string v1 = "TAG" + std::string("Old Title") + std::string(21, '\0');
  v1.resize(128, '\0');
  writeFile(scratch / "lib" / "v1only.mp3", std::string(2000, '\0') + v1);
  std::this_thread::sleep_for(kTrustDelay);
  const fs::path index = scratch / "library.db";
  const Batch batch{scratch.path().string()};
  const RunResult jsonl = batch.indexed(index.string(), {"-f", "jsonl", (scratch / "lib").string()});
  ASSERT_EQ(jsonl.status, 0);
  const RunResult parsed =
      batch.indexed(index.string(), {"--parse", "-f", "jsonl", (scratch / "lib").string()});
  ASSERT_EQ(parsed.status, 0);

  // The statements of the man page's example block, roff escapes undone.
  const std::string page = readFile(fs::path(ID3SIFT_SOURCE_DIR) / "doc" / "id3sift-batch.1");
  const std::size_t examples = page.find(".EX", page.find("For example, in"));
  ASSERT_NE(examples, std::string::npos);
  std::string manSql = page.substr(examples + 4, page.find(".EE", examples) - examples - 4);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\\-", "-"}, {"\\(aq", "'"}, {"\\e", "\\"}}) {
    for (std::size_t at; (at = manSql.find(from)) != std::string::npos;) manSql.replace(at, from.size(), to);
  }
  std::vector<std::string> statements;
  std::string statement;
  for (std::size_t at = 0; at < manSql.size();) {
    const std::size_t end = manSql.find('\n', at);
    const std::string line = manSql.substr(at, end - at);
    at = end == std::string::npos ? manSql.size() : end + 1;
    if (line.starts_with("--")) continue;
    statement += line + "\n";
    if (line.ends_with(";")) {
      statements.push_back(statement);
      statement.clear();
    }
  }
  // The README's: sqlite3 ~/.cache/id3sift.db "...".
  const std::string readme = readFile(fs::path(ID3SIFT_SOURCE_DIR) / "README.md");
  const std::string call = "sqlite3 ~/.cache/id3sift.db \"";
  for (std::size_t at = 0; (at = readme.find(call, at)) != std::string::npos;) {
    at += call.size();
    const std::size_t close = readme.find('"', at);
    statements.push_back(readme.substr(at, close - at));
    at = close;
  }
  ASSERT_GE(statements.size(), 6u);

  // What the reports say, from the JSON Lines records.
  std::set<std::string> noArtist, withComment, albums;
  std::size_t at = 0;
  while (at < jsonl.out.size()) {
    const std::size_t end = jsonl.out.find('\n', at);
    const std::string line = jsonl.out.substr(at, end - at);
    at = end + 1;
    const std::string path = line.substr(9, line.find('"', 9) - 9);
    if (line.find("\"TPE1\":") == std::string::npos || line.find("\"TPE1\":\"noArtist\"") != std::string::npos)
      noArtist.insert(path);
    if (line.find("\"Comment = ") != std::string::npos) withComment.insert(path);
    if (const std::size_t album = line.find("\"TALB\":\""); album != std::string::npos) {
      const std::string name = line.substr(album + 8, line.find('"', album + 8) - album - 8);
      if (name != "noAlbum") albums.insert(name);
    }
  }
  ASSERT_FALSE(noArtist.empty());
  ASSERT_FALSE(withComment.empty());

  // What the --parse records say: each album's artists, the files with
  // no title in either tag, whether the records have audio properties.
  // (The fixtures' values hold no escapes.)
  auto values = [](const std::string& line, const std::string& key) {
    std::vector<std::string> found;
    std::size_t at = line.find("\"" + key + "\":[");
    if (at == std::string::npos) return found;
    at += key.size() + 4;
    while (at < line.size() && line[at] == '"') {
      const std::size_t close = line.find('"', at + 1);
      found.push_back(line.substr(at + 1, close - at - 1));
      at = close + 1;
      if (line[at] == ',') ++at;
    }
    return found;
  };
  std::map<std::string, std::set<std::string>> artistsOf;
  std::set<std::string> parsedAlbums, untitled;
  const bool audio = parsed.out.find("\"audio\":") != std::string::npos;
  for (std::size_t from = 0; from < parsed.out.size();) {
    const std::size_t end = parsed.out.find('\n', from);
    const std::string line = parsed.out.substr(from, end - from);
    from = end + 1;
    const std::vector<std::string> album = values(line, "TALB"), artists = values(line, "TPE1");
    if (!album.empty()) parsedAlbums.insert(album[0]);
    if (!album.empty() && !artists.empty()) artistsOf[album[0]].insert(artists.begin(), artists.end());
    if (values(line, "TIT2").empty() && line.find("\"title\":\"") == std::string::npos)
      untitled.insert(line.substr(9, line.find('"', 9) - 9));
  }
  ASSERT_EQ(artistsOf["Wide Album"], (std::set<std::string>{"Guest", "Second", "Wide Artist"}));
  ASSERT_EQ(untitled, (std::set<std::string>{(scratch / "lib" / "duo.mp3").string(),
                                             (scratch / "lib" / "untagged.mp3").string()}));
  std::set<std::string> parseQueries;

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::set<std::string> firsts, seconds;
    std::map<std::string, std::string> pairs;
    int step;
    auto text = [&](int column) {
      const auto* bytes = sqlite3_column_text(query, column);
      return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes)) : "NULL";
    };
    while ((step = sqlite3_step(query)) == SQLITE_ROW) {
      firsts.insert(text(0));
      if (sqlite3_column_count(query) > 1) {
        seconds.insert(text(1));
        pairs[text(0)] = text(1);
      }
    }
    EXPECT_EQ(step, SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(query);
    if (sql.find("AS artists") != std::string::npos) {
      parseQueries.insert("artists");
      std::map<std::string, std::set<std::string>> got;
      for (const auto& [album, list] : pairs) {
        for (std::size_t at = 0; at <= list.size();) {
          const std::size_t comma = std::min(list.find(',', at), list.size());
          got[album].insert(list.substr(at, comma - at));
          at = comma + 1;
        }
      }
      EXPECT_EQ(got, artistsOf);
    } else if (sql.find("$.frames.TIT2") != std::string::npos) {
      parseQueries.insert("untitled");
      EXPECT_EQ(firsts, untitled);
    } else if (sql.find("$.audio.length") != std::string::npos) {
      // Minutes for each album once the records have audio properties;
      // before, none.
      parseQueries.insert("length");
      EXPECT_EQ(firsts, parsedAlbums);
      EXPECT_EQ(seconds.contains("NULL"), !audio) << "minutes: " << ::testing::PrintToString(seconds);
      if (!audio) {
        EXPECT_EQ(seconds.size(), 1u);
      }
    } else if (sql.find("TPE1 IS NULL") != std::string::npos) {
      EXPECT_EQ(firsts, noArtist);
    } else if (sql.find("AS album") != std::string::npos) {
      EXPECT_EQ(seconds, albums);
    } else if (sql.find("Comment = ") != std::string::npos) {
      EXPECT_EQ(firsts, withComment);
    } else if (sql.find("mtime") != std::string::npos) {
      EXPECT_EQ(firsts.size(), fixtures.size() + 3);
    }
  }
  sqlite3_close(db);
  EXPECT_EQ(parseQueries, (std::set<std::string>{"artists", "length", "untitled"}));
}

}  // namespace
}  // namespace id3sift::index
