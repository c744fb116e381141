// Process tests of id3sift-batch under faults and hostile trees: special
// files, loops, paths past PATH_MAX, permissions, a tree that changes while
// it is walked, a low open-file limit, huge directories, output that fails
// or goes away or is read slowly, and names made to attack a terminal.
// Every run has a deadline, so a hang fails the test instead of stalling it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <iterator>
#include <random>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "batch/batch_test_support.h"
#include "scan/test_bytes.h"

namespace id3sift::batch {
namespace {

using namespace id3sift::testing;

// Huge trees: 95,736 KiB at -j64 without the output bound; today 4,000 to 14,000.
constexpr long kMemoryBoundKiB = 54 * 1024;
const std::string kHeading = "ID3v2 (2.4) tag info for ";

std::string heading(const std::string& path) { return kHeading + path + "\n"; }

// A report without its heading line: what depends on the bytes alone.
std::string bodyOf(const std::string& report) { return report.substr(report.find('\n') + 1); }

std::string fixtureBody(const fs::path& fixture) { return bodyOf(toolReport(fixture.string())); }

void linkOrFail(const fs::path& from, const fs::path& to) {
  ASSERT_EQ(::link(from.c_str(), to.c_str()), 0) << to << ": " << std::strerror(errno);
}

// A file whose report is as large as a report gets: one user text frame
// left open over the whole window.
std::string costliestFile() {
  return bytes("'TXXX' 00 00 00 10 00 00 03 'Software' 00") + std::string(16384, 'x');
}

// Removes a tree that may be deeper than PATH_MAX: every step is relative
// to an open directory.
void removeTreeAt(int parentFd, const char* name) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(parentFd, name, 0);
    return;
  }
  DIR* dir = ::fdopendir(::dup(fd));
  std::vector<std::string> names;
  while (dir != nullptr) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  if (dir != nullptr) ::closedir(dir);
  for (const std::string& child : names) {
    if (::unlinkat(fd, child.c_str(), 0) != 0) removeTreeAt(fd, child.c_str());
  }
  ::close(fd);
  ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

std::string describe(const RunResult& r) {
  return "status " + std::to_string(r.status) + ", signal " + std::to_string(r.signal) +
         (r.hung ? ", HUNG" : "") + ", stderr: " + r.err.substr(0, 600);
}

// ------------------------------------------------------------ special files

TEST(BatchFaults, FifosSocketsAndDevicesInAWalkAreNeverOpened) {
  ScratchDir scratch;
  const fs::path root = scratch / "tree";
  const auto fixtures = fixtureFiles();
  writeFile(root / "a.mp3", readFile(fixtures[0]));
  writeFile(root / "notes.txt", readFile(fixtures[1]));
  writeFile(root / "sub/b.mp3", readFile(fixtures[2]));
  writeFile(root / "z.mp3", readFile(fixtures[3]));
  ASSERT_EQ(::mkfifo((root / "fifo.mp3").c_str(), 0644), 0);
  fs::create_symlink("fifo.mp3", root / "fifo-link.mp3");
  fs::create_symlink("/dev/zero", root / "zero.mp3");
  {
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (root / "sock.mp3").string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(sock);  // the socket file stays
  }
  // Any open of the FIFO, even one that does not block, shows here.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, root.c_str(), IN_OPEN), 0);
  auto opensOfFifo = [&] {
    int opens = 0;
    alignas(inotify_event) char events[65536];
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0 && std::strcmp(event->name, "fifo.mp3") == 0) ++opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens;
  };

  const std::string mp3s =
      expectedReports({(root / "a.mp3").string(), (root / "sub/b.mp3").string(),
                       (root / "z.mp3").string()});
  const std::string all =
      expectedReports({(root / "a.mp3").string(), (root / "notes.txt").string(),
                       (root / "sub/b.mp3").string(), (root / "z.mp3").string()});
  const struct {
    std::vector<std::string> args;
    const std::string& expected;
  } cases[] = {
      {{"-j1"}, mp3s}, {{"-j4"}, mp3s}, {{"-a", "-j1"}, all}, {{"-a", "-j4"}, all},
      {{"-a", "-L", "-j3"}, all},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(root.string());
    RunOptions options;
    options.deadline = 10;
    const RunResult r = runBatch(args, options);
    SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(opensOfFifo(), 0) << "the FIFO was opened";
  }
  // The watch does see an open of the FIFO.
  const int fd = ::open((root / "fifo.mp3").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(opensOfFifo(), 1);
  ::close(watch);
}

// ------------------------------------------------------------ loops

TEST(BatchFaults, LoopsThroughSymlinksAreReportedOnceAndNotEntered) {
  ScratchDir scratch;
  const fs::path root = scratch / "tree";
  writeFile(root / "a/x.mp3", readFile(fixtureFiles()[0]));
  fs::create_symlink("..", root / "a/back");  // the root
  fs::create_symlink(".", root / "a/here");   // a itself
  fs::create_symlink("a", root / "b");        // a again, not a loop
  const std::string r0 = root.string();
  const std::string expectedOut = expectedReports({r0 + "/a/x.mp3", r0 + "/b/x.mp3"});
  std::string expectedErr;
  for (const char* loop : {"/a/back", "/a/here", "/b/back", "/b/here"})
    expectedErr += "id3sift-batch: " + r0 + loop + ": File system loop detected\n";
  for (const char* jobs : {"-j1", "-j8"}) {
    RunOptions options;
    options.deadline = 10;
    const RunResult r = runBatch({"-L", jobs, r0}, options);
    SCOPED_TRACE(jobs);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.out, expectedOut);
    EXPECT_EQ(r.err, expectedErr);
    EXPECT_EQ(r.status, 1);
  }
}

// ------------------------------------------------------------ PATH_MAX

TEST(BatchFaults, AFileDeeperThanPathMaxIsScannedAndItsWholePathPrinted) {
  ScratchDir scratch;
  const fs::path fixture = fixtureFiles()[0];
  const std::string contents = readFile(fixture);
  std::string path = (scratch / "deep").string();
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; path.size() <= PATH_MAX + 200; ++level) {
    const std::string name = "level-" + std::to_string(level) + "-" + std::string(190, 'd');
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(next, 0);
    ::close(fd);
    fd = next;
    path += "/" + name;
  }
  const int file = ::openat(fd, "x.mp3", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, contents.data(), contents.size()),
            static_cast<ssize_t>(contents.size()));
  ::close(file);
  ::close(fd);
  path += "/x.mp3";
  ASSERT_GT(path.size(), static_cast<std::size_t>(PATH_MAX));

  const std::string expected = heading(path) + fixtureBody(fixture);
  for (const char* jobs : {"-j1", "-j4"}) {
    RunOptions options;
    options.deadline = 10;
    const RunResult r = runBatch({jobs, (scratch / "deep").string()}, options);
    SCOPED_TRACE(jobs);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  removeTreeAt(AT_FDCWD, (scratch / "deep").c_str());
}

// ------------------------------------------------------------ threads

// Threads that cannot be started (a per-user process limit) end the run
// with a message and status 2, before anything is written: the process
// used to end on an unjoined std::thread (SIGABRT). Root is not held to
// the limit, so the run is an unprivileged user's.
TEST(BatchFaults, ThreadsThatCannotStartEndTheRunCleanly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as a user with a process limit of its own";
  // A user id no one else runs as: the limit counts every process and
  // thread of the user, and other tests run as nobody meanwhile.
  const int user = 20000 + static_cast<int>(::getpid() % 40000);
  if (const std::string why = cannotRunAs(user); !why.empty()) GTEST_SKIP() << why;
  ScratchDir scratch(ScratchDir::kReachable);
  const fs::path root = scratch / "tree";
  for (int k = 0; k < 20; ++k)
    writeFile(root / ("d" + std::to_string(k)) / "a.mp3", readFile(fixtureFiles()[0]));
  RunOptions options;
  options.uid = options.gid = user;
  options.rlimitNproc = 4;
  options.deadline = 20;
  for (const char* format : {"report", "jsonl"}) {
    const RunResult r = runBatch({"-j64", "-f", format, root.string()}, options);
    SCOPED_TRACE(format);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "id3sift-batch: cannot start 64 threads: Resource temporarily unavailable "
              "(see ulimit -u, or use fewer jobs with -j)\n");
  }
  // Within the limit, the same run on one thread works.
  const RunResult one = runBatch({"-j1", root.string()}, options);
  EXPECT_EQ(one.status, 0) << one.err;
}

// ------------------------------------------------------------ permissions

// Root reads everything: its runs are an unprivileged user's; others run
// as themselves.
TEST(BatchFaults, UnreadableFilesAndDirectoriesAreOneErrorEach) {
  constexpr int kNobody = 65534;
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    if (const std::string why = cannotRunAs(kNobody); !why.empty()) GTEST_SKIP() << why;
  }

  ScratchDir scratch(ScratchDir::kReachable);
  const fs::path root = scratch / "tree";
  const auto fixtures = fixtureFiles();
  writeFile(root / "a.mp3", readFile(fixtures[0]));
  writeFile(root / "b.mp3", readFile(fixtures[1]));
  writeFile(root / "d/c.mp3", readFile(fixtures[2]));
  writeFile(root / "e/f.mp3", readFile(fixtures[3]));
  writeFile(root / "z.mp3", readFile(fixtures[4]));
  ASSERT_EQ(::chmod((root / "b.mp3").c_str(), 0), 0);
  ASSERT_EQ(::chmod((root / "d").c_str(), 0), 0);
  if (!asRoot && ::access((root / "b.mp3").c_str(), R_OK) == 0)
    GTEST_SKIP() << "permissions are not enforced for this user";
  const std::string r0 = root.string();
  const std::string expectedOut = expectedReports({r0 + "/a.mp3", r0 + "/e/f.mp3", r0 + "/z.mp3"});
  const std::string expectedErr = "id3sift-batch: " + r0 + "/b.mp3: Permission denied\n" +
                                  "id3sift-batch: " + r0 + "/d: Permission denied\n";
  for (const char* jobs : {"-j1", "-j4"}) {
    RunOptions options;
    if (asRoot) options.uid = options.gid = kNobody;
    options.deadline = 10;
    const RunResult r = runBatch({jobs, r0}, options);
    SCOPED_TRACE(jobs);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.out, expectedOut);
    EXPECT_EQ(r.err, expectedErr);
    EXPECT_EQ(r.status, 1);
  }
}

// ------------------------------------------------------------ a changing tree

// A thread of the test deletes, replaces, truncates and restores files and
// moves whole directories away and back while runs walk the tree. Each
// file met must be reported whole (the report of some state the file was
// in, cut at any length, since a truncation can meet a read half-way) or
// be an error line; files nobody touches must all be there; the order
// holds.
TEST(BatchFaults, FilesChangingDuringTheWalkAreReportedWholeOrAsErrors) {
  ScratchDir scratch;
  const fs::path root = scratch / "tree";
  const fs::path side = scratch / "side";
  fs::create_directories(side);
  const auto fixtures = fixtureFiles();
  const std::string contentA = readFile(fixtures[0]);
  const std::string contentB = readFile(fixtures[3]);
  const std::string stable = readFile(fixtures[5]);

  // The bodies a changing file may show: every prefix of either content.
  std::unordered_set<std::string> allowed;
  for (const std::string* content : {&contentA, &contentB}) {
    for (std::size_t n = 0; n <= content->size(); ++n)
      allowed.insert(bodyOf(reportOf(std::string_view(*content).substr(0, n))));
  }
  ASSERT_EQ(bodyOf(reportOf(contentA)), fixtureBody(fixtures[0]));
  const std::string stableBody = fixtureBody(fixtures[5]);

  constexpr int kDirs = 8, kFiles = 40;
  auto dirName = [](int d) { return "d" + std::to_string(10 + d); };
  auto fileName = [](int f) { return "f" + std::to_string(100 + f) + ".mp3"; };
  std::vector<std::string> order;  // every path a run may print, in walk order
  std::unordered_set<std::string> dirPaths;
  for (int d = 0; d < kDirs; ++d) {
    dirPaths.insert(root.string() + "/" + dirName(d));
    for (int f = 0; f < kFiles; ++f) {
      writeFile(root / dirName(d) / fileName(f), f % 2 ? contentA : contentB);
      order.push_back(root.string() + "/" + dirName(d) + "/" + fileName(f));
    }
  }
  std::vector<std::string> stablePaths;
  for (int f = 0; f < 20; ++f) {
    writeFile(root / "stable" / fileName(f), stable);
    stablePaths.push_back(root.string() + "/stable/" + fileName(f));
    order.push_back(stablePaths.back());
  }
  std::unordered_map<std::string, std::size_t> rank;
  for (std::size_t k = 0; k < order.size(); ++k) rank[order[k]] = k;

  std::atomic<bool> stop{false};
  std::atomic<long> changes{0};
  // Stopped and joined however the test leaves this scope.
  struct Joiner {
    std::atomic<bool>& stop;
    std::thread thread;
    ~Joiner() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } mutator{stop, std::thread([&] {
    std::mt19937 random(12345);
    const fs::path spare = side / "spare";
    int serial = 0;
    while (!stop.load()) {
      const int d = static_cast<int>(random() % kDirs);
      const fs::path dir = root / dirName(d);
      const fs::path file = dir / fileName(static_cast<int>(random() % kFiles));
      const fs::path fresh = side / ("new" + std::to_string(serial++));
      switch (random() % 7) {
        case 0: ::unlink(file.c_str()); break;
        case 1:
        case 2:  // replaced whole: a new file renamed over it
          writeFile(fresh, random() % 2 ? contentA : contentB);
          ::rename(fresh.c_str(), file.c_str());
          break;
        case 3: {  // cut, never lengthened (that would add NULs)
          struct stat info;
          if (::stat(file.c_str(), &info) == 0 && info.st_size > 0)
            ::truncate(file.c_str(), static_cast<off_t>(random() % info.st_size));
          break;
        }
        case 4: ::truncate(file.c_str(), 0); break;
        case 5:  // a FIFO takes a regular file's place
          if (::mkfifo(fresh.c_str(), 0644) == 0) ::rename(fresh.c_str(), file.c_str());
          break;
        case 6:  // the directory goes away for a moment
          if (::rename(dir.c_str(), spare.c_str()) == 0) {
            std::this_thread::yield();
            ::rename(spare.c_str(), dir.c_str());
          }
          break;
      }
      changes.fetch_add(1);
    }
  })};

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int runs = 0;
  const std::string jobs[] = {"-j1", "-j2", "-j5", "-j16", "-j64"};
  while (runs < 10 || std::chrono::steady_clock::now() < until) {
    const std::string& j = jobs[runs % std::size(jobs)];
    RunOptions options;
    options.deadline = 20;
    const RunResult r = runBatch({j, root.string()}, options);
    ++runs;
    SCOPED_TRACE("run " + std::to_string(runs) + " " + j);
    ASSERT_FALSE(r.hung);
    ASSERT_TRUE(r.status == 0 || r.status == 1) << describe(r);

    std::size_t last = 0;
    bool first = true;
    std::unordered_set<std::string> seen;
    for (std::size_t at = 0; at < r.out.size();) {
      ASSERT_EQ(r.out.compare(at, kHeading.size(), kHeading), 0) << "no heading at " << at;
      const std::size_t pathEnd = r.out.find('\n', at);
      const std::size_t next = std::min(r.out.find(kHeading, pathEnd), r.out.size());
      const std::string path = r.out.substr(at + kHeading.size(), pathEnd - at - kHeading.size());
      const std::string body = r.out.substr(pathEnd + 1, next - pathEnd - 1);
      ASSERT_TRUE(rank.count(path)) << "unknown path " << path;
      ASSERT_TRUE(first || rank[path] > last) << path << " out of order";
      first = false;
      last = rank[path];
      seen.insert(path);
      if (path.find("/stable/") != std::string::npos) {
        ASSERT_EQ(body, stableBody) << path;
      } else {
        ASSERT_TRUE(allowed.count(body)) << path << " reported in part:\n" << body;
      }
      at = next;
    }
    for (const std::string& path : stablePaths) ASSERT_TRUE(seen.count(path)) << path << " lost";
    std::size_t at = 0;
    while (at < r.err.size()) {
      const std::size_t end = r.err.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      const std::string line = r.err.substr(at, end - at);
      const std::string prefix = "id3sift-batch: ";
      const std::string reason = ": No such file or directory";
      ASSERT_TRUE(line.starts_with(prefix) && line.ends_with(reason)) << line;
      const std::string path = line.substr(prefix.size(), line.size() - prefix.size() - reason.size());
      ASSERT_TRUE(rank.count(path) || dirPaths.count(path)) << line;
      at = end + 1;
    }
  }
  stop = true;
  mutator.thread.join();
  EXPECT_GT(changes.load(), runs) << "the tree hardly changed";
}

// ------------------------------------------------------------ open-file limit

TEST(BatchFaults, ALowOpenFileLimitGivesTheSameOutputOrAClearStop) {
  ScratchDir scratch;
  const fs::path wide = scratch / "wide";
  const auto fixtures = fixtureFiles();
  std::size_t n = 0;
  for (const char* a : {"a", "b", "c", "d", "e", "f"}) {
    for (const char* b : {"x", "y", "z"}) {
      for (int f = 0; f < 5; ++f)
        writeFile(wide / a / b / ("t" + std::to_string(f) + ".mp3"),
                  readFile(fixtures[n++ % fixtures.size()]));
    }
  }
  // A chain deeper than 24 descriptors can hold open at once.
  fs::path deep = scratch / "deep";
  for (int level = 0; level < 40; ++level) deep /= "l" + std::to_string(level);
  writeFile(deep / "x.mp3", readFile(fixtures[0]));

  const RunResult reference = runBatch({"-j1", wide.string()});
  ASSERT_EQ(reference.status, 0);
  const RunResult deepReference = runBatch({"-j1", (scratch / "deep").string()});
  ASSERT_EQ(deepReference.status, 0);
  const struct {
    std::vector<std::string> args;
    const RunResult& reference;
    bool mayStop;  // a clear message and exit 2 is as good as the output
  } cases[] = {
      {{"-j64", wide.string()}, reference, false},
      {{"-j1", wide.string()}, reference, false},
      {{"-j64", "--index", (scratch / "index.db").string(), wide.string()}, reference, true},
      {{"-j64", (scratch / "deep").string()}, deepReference, true},
      {{"-j1", (scratch / "deep").string()}, deepReference, true},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.rlimitNofile = 24;
    options.deadline = 20;
    const RunResult r = runBatch(c.args, options);
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    ASSERT_FALSE(r.hung);
    if (c.mayStop && r.status == 2) {
      EXPECT_NE(r.err.find("ulimit -n"), std::string::npos) << r.err;
      EXPECT_TRUE(c.reference.out.starts_with(r.out));
    } else {
      EXPECT_EQ(r.out, c.reference.out);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0) << describe(r);
    }
  }
}

// ------------------------------------------------------------ size

// Expected output for `paths`, each a hard link to the file whose body is
// `bodies[k % size]`, fed piece by piece into the digest RunResult uses.
struct Expected {
  std::size_t bytes = 0;
  std::uint64_t digest = digestOf("");
  void add(const std::string& piece) {
    bytes += piece.size();
    digest = digestOf(piece, digest);
  }
};

TEST(BatchFaults, HugeDirectoriesAndLibrariesStayInBoundedMemory) {
  ScratchDir scratch;
  const auto fixtures = fixtureCopies(scratch / "fixtures");
  std::vector<std::string> bodies;
  for (const fs::path& fixture : fixtures) bodies.push_back(fixtureBody(fixture));

  // One directory of 30,000 entries.
  const fs::path flat = scratch / "flat";
  fs::create_directories(flat);
  Expected flatExpected;
  constexpr int kFlat = 30000;
  for (int k = 0; k < kFlat; ++k) {
    const std::string name = "track" + std::to_string(100000 + k) + ".mp3";
    linkOrFail(fixtures[k % fixtures.size()], flat / name);
    flatExpected.add(heading(flat.string() + "/" + name) + bodies[k % bodies.size()]);
  }
  // A library of 100,000 files: artist/album/track.
  const fs::path library = scratch / "library";
  Expected libraryExpected;
  int k = 0;
  for (int artist = 0; artist < 100; ++artist) {
    for (int album = 0; album < 10; ++album) {
      const std::string dir = "artist" + std::to_string(100 + artist) + "/album" +
                              std::to_string(10 + album);
      fs::create_directories(library / dir);
      for (int track = 0; track < 100; ++track, ++k) {
        const std::string name = dir + "/" + std::to_string(100 + track) + ".mp3";
        linkOrFail(fixtures[k % fixtures.size()], library / name);
        libraryExpected.add(heading(library.string() + "/" + name) + bodies[k % bodies.size()]);
      }
    }
  }

  const struct {
    const fs::path& root;
    const Expected& expected;
    const char* jobs;
  } cases[] = {
      {flat, flatExpected, "-j1"},       {flat, flatExpected, "-j8"},
      {library, libraryExpected, "-j1"}, {library, libraryExpected, "-j8"},
      {library, libraryExpected, "-j64"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.keepOut = false;
    options.deadline = 120;
    const RunResult r = runBatch({c.jobs, c.root.string()}, options);
    SCOPED_TRACE(c.root.filename().string() + " " + c.jobs);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.outBytes, c.expected.bytes);
    EXPECT_EQ(r.outDigest, c.expected.digest);
    if (!ID3SIFT_SANITIZED) {
      EXPECT_LT(r.peakKiB, kMemoryBoundKiB);
    }
    EXPECT_GT(r.peakKiB, 0);
  }
}

// ------------------------------------------------------------ output

// A tree big enough that a run that kept going after its output failed
// would reach the FIFO named after it, whose open would block for good.
class OutputFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto fixtures = fixtureCopies(scratch_ / "fixtures");
    for (int d = 0; d < 10; ++d) {
      const fs::path dir = scratch_ / "tree" / ("d" + std::to_string(d));
      fs::create_directories(dir);
      for (int f = 0; f < 400; ++f)
        linkOrFail(fixtures[f % fixtures.size()], dir / ("f" + std::to_string(1000 + f) + ".mp3"));
    }
    ASSERT_EQ(::mkfifo((scratch_ / "never-reached").c_str(), 0644), 0);
  }
  std::vector<std::string> args(const char* jobs) const {
    return {jobs, (scratch_ / "tree").string(), (scratch_ / "never-reached").string()};
  }
  ScratchDir scratch_;
};

TEST_F(OutputFaults, OutputThatCannotBeWrittenStopsTheRunAtOnce) {
  const struct {
    Stream out;
    const char* reason;
  } cases[] = {{Stream::DevFull, "No space left on device"}, {Stream::Closed, "Bad file descriptor"}};
  for (const auto& c : cases) {
    for (const char* jobs : {"-j1", "-j4", "-j64"}) {
      RunOptions options;
      options.out = c.out;
      options.deadline = 20;
      const RunResult r = runBatch(args(jobs), options);
      SCOPED_TRACE(std::string(c.reason) + " " + jobs);
      EXPECT_FALSE(r.hung) << "the run went on after its output failed";
      EXPECT_EQ(r.err, std::string("id3sift-batch: Unable to write output: ") + c.reason + "\n");
      EXPECT_EQ(r.status, 2);
    }
  }
}

// A closed standard stream must not lend its number to the first file or
// directory opened: a list read from a closed stdin is an error, not the
// list opened before it read again, and writes to a closed stdout fail.
TEST(BatchFaults, ClosedStandardStreamsStayClosed) {
  ScratchDir scratch;
  const std::string file = (scratch / "a.mp3").string();
  writeFile(file, readFile(fixtureFiles()[0]));
  writeFile(scratch / "list", file + "\n");
  for (const char* jobs : {"-j1", "-j4"}) {
    RunOptions noStdin;
    noStdin.closeStdin = true;
    noStdin.deadline = 10;
    const RunResult r = runBatch({jobs, "-T", (scratch / "list").string(), "-T", "-"}, noStdin);
    SCOPED_TRACE(jobs);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.out, toolReport(file));
    EXPECT_EQ(r.err, "id3sift-batch: cannot read -: Bad file descriptor\n");
    EXPECT_EQ(r.status, 2);
  }
}

TEST_F(OutputFaults, AReaderThatGoesAwayEndsTheRunQuietly) {
  for (const bool ignored : {false, true}) {
    for (const char* jobs : {"-j1", "-j4", "-j64"}) {
      RunOptions options;
      options.closeOutAfter = 100;  // | head -c 100
      options.ignoreSigpipe = ignored;
      options.deadline = 20;
      const RunResult r = runBatch(args(jobs), options);
      SCOPED_TRACE(std::string(ignored ? "SIGPIPE ignored " : "") + jobs);
      EXPECT_FALSE(r.hung) << "the run went on after its reader left";
      EXPECT_EQ(r.out.size(), 100u);
      EXPECT_EQ(r.err, "");
      if (ignored) {
        EXPECT_EQ(r.status, 2);
      } else {
        EXPECT_EQ(r.signal, SIGPIPE) << describe(r);
      }
    }
  }
}

// Memory grows with the workers, each of which holds a run of finished
// reports, but not with the output waiting to be written.
TEST(BatchFaults, ASlowReaderKeepsMemoryBounded) {
  // 6,000 of the largest reports: some 100 MiB, more than any bound here.
  ScratchDir scratch;
  const fs::path costly = scratch / "costly.bin";
  writeFile(costly, costliestFile());
  const std::string body = bodyOf(toolReport(costly.string()));
  ASSERT_GT(body.size(), 16000u);
  Expected expected;
  for (int d = 0; d < 6; ++d) {
    const fs::path dir = scratch / "tree" / ("d" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 1000; ++f) {
      const std::string name = "f" + std::to_string(1000 + f) + ".mp3";
      linkOrFail(costly, dir / name);
      expected.add(heading(dir.string() + "/" + name) + body);
    }
  }
  ASSERT_GT(expected.bytes, 94u << 20);
  for (const int jobs : {8, 64}) {
    RunOptions options;
    options.keepOut = false;
    options.readChunk = 65536;
    options.readPauseMs = 1;
    options.deadline = 120;
    const RunResult r = runBatch({"-j" + std::to_string(jobs), (scratch / "tree").string()}, options);
    SCOPED_TRACE(jobs);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.outBytes, expected.bytes);
    EXPECT_EQ(r.outDigest, expected.digest);
    if (!ID3SIFT_SANITIZED) {
      // Without the output bound 122,656 KiB (-j8), 128,656 (-j64); today 11,244, 14,156.
      EXPECT_LT(r.peakKiB, 64 * 1024);
    }
  }
}

// ------------------------------------------------------------ terminals

TEST(BatchFaults, HostileNamesReachATerminalOnlyInCaretNotation) {
  ScratchDir scratch;
  const fs::path root = scratch / "tree";
  const std::string dir = "\x1b]0;owned\adir";
  const std::string file = "\x1b[2J\x1b[H\aclear.mp3";
  writeFile(root / dir / file, readFile(fixtureFiles()[0]));
  fs::create_symlink("nowhere", root / "\x1b[31mred\a.mp3");
  fs::create_symlink(".", root / dir / "\x1b]2;title\aloop");
  const std::string r0 = root.string();
  const std::string shownFile = r0 + "/^[]0;owned^Gdir/^[[2J^[[H^Gclear.mp3";
  const std::string shownErrors[] = {r0 + "/^[[31mred^G.mp3: No such file or directory",
                                     r0 + "/^[]0;owned^Gdir/^[]2;title^Gloop: File system loop detected"};
  const struct {
    Stream out;
    std::vector<std::string> args;
    std::string shownOut;  // on stdout when it is a terminal
  } cases[] = {
      {Stream::Terminal, {"-L", "-j1"}, "tag info for " + shownFile},
      {Stream::Terminal, {"-L", "-j4", "--progress"}, "tag info for " + shownFile},
      {Stream::Terminal, {"-L", "-f", "jsonl"}, "\\u001b]0;owned\\u0007dir"},
      {Stream::Capture, {"-L", "-j4"}, ""},  // the status line comes by itself
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(r0);
    RunOptions options;
    options.out = c.out;
    options.err = Stream::Terminal;
    options.deadline = 10;
    const RunResult r = runBatch(args, options);
    SCOPED_TRACE(c.args.back());
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 1);
    // The status line's own "clear to the end of the line" is its only
    // control sequence.
    std::string err = r.err;
    for (std::size_t at; (at = err.find("\x1b[K")) != std::string::npos;) err.erase(at, 3);
    EXPECT_EQ(err.find_first_of("\x1b\a"), std::string::npos) << r.err;
    for (const std::string& shown : shownErrors) EXPECT_NE(err.find(shown), std::string::npos) << err;
    if (c.out == Stream::Terminal) {
      EXPECT_EQ(r.out.find_first_of("\x1b\a"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(c.shownOut), std::string::npos) << r.out;
    } else {
      EXPECT_NE(err.find("1 file scanned, 2 errors, "), std::string::npos) << "no status line";
    }
  }
}

}  // namespace
}  // namespace id3sift::batch
