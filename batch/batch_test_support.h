// Test helpers for id3sift-batch: a scratch directory, files and trees in
// it, and runs of both programs as child processes.
//
// expectedReports(paths) is what id3sift-batch must print for those paths
// in that order: the concatenation of `id3sift PATH` for each, each run as
// its own process, so the tests compare the two programs, not a reading of
// the rules.
//
// Runs as another uid (root's tests drop to an unprivileged one to meet
// files it cannot read) start a copy of id3sift-batch in a directory that
// uid can reach, and work on a ScratchDir(ScratchDir::kReachable): the
// checkout and the build may sit inside a directory only their owner can
// enter (root's home, any mktemp -d).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "cli/process_runner.h"

// Memory bounds mean nothing under a sanitizer's shadow memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ID3SIFT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ID3SIFT_SANITIZED 1
#endif
#endif
#ifndef ID3SIFT_SANITIZED
#define ID3SIFT_SANITIZED 0
#endif

namespace id3sift::testing {

namespace fs = std::filesystem;

inline const std::string kBatch = ID3SIFT_BATCH_BINARY;
inline const std::string kTool = ID3SIFT_BINARY;
inline const fs::path kFixtures = fs::path(ID3SIFT_SOURCE_DIR) / "tests" / "fixtures";

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path& path, std::string_view contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// The real encoder-made fixtures, sorted by name.
inline std::vector<fs::path> fixtureFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    if (entry.path().extension() == ".mp3") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Copies of the fixtures in `dir`, for trees of hard links to them: a link
// cannot cross file systems, and the checkout need not share one with the
// temporary directory (a tmpfs /tmp, a separate /home).
inline std::vector<fs::path> fixtureCopies(const fs::path& dir) {
  std::vector<fs::path> copies;
  fs::create_directories(dir);
  for (const fs::path& fixture : fixtureFiles()) {
    copies.push_back(dir / fixture.filename());
    fs::copy_file(fixture, copies.back());
  }
  return copies;
}

// True when every directory from `dir` up to the root lets other users
// through.
// The odd tree: every kind of entry the walk must order, take or leave
// (upper and lower case, names with a newline, UTF-8 and a byte that is not,
// hidden files and directories, other extensions, an empty directory,
// links to a directory, to a file and to nothing, a FIFO), made at `root`
// from the fixtures.
inline void makeOddTree(const fs::path& root) {
  const auto fixtures = fixtureFiles();
  auto put = [&](const std::string& name, std::size_t fixture) {
    writeFile(root / name, readFile(fixtures[fixture % fixtures.size()]));
  };
  put("A dir/b.MP3", 0);
  put("A dir/a.mp3", 1);
  put(".hidden.mp3", 2);
  put(".hiddendir/x.mp3", 3);
  put("Z.Mp3", 4);
  put("a.mp3", 5);
  put("a.mp3.bak", 6);
  put("b\nnew line.mp3", 7);
  put("c\xc3\xa9.mp3", 0);
  put("notes.txt", 1);
  put("sub/deeper/d.mp3", 2);
  put("sub/e.mp3", 3);
  put("zz\xff.mp3", 4);
  put("mp3", 5);
  fs::create_directories(root / "empty");
  fs::create_symlink("A dir", root / "link-to-dir");
  fs::create_symlink("a.mp3", root / "link-to-file.mp3");
  fs::create_symlink("nowhere.mp3", root / "dangling.mp3");
  ::mkfifo((root / "pipe.mp3").c_str(), 0600);
}

inline bool reachableByOthers(const fs::path& dir) {
  for (fs::path at = fs::absolute(dir);; at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (at == at.root_path()) return true;
  }
}

// The system's temporary directory, or /tmp when other users cannot reach
// that one (a TMPDIR inside a private home).
inline fs::path reachableTempDir() {
  const fs::path temp = fs::temp_directory_path();
  return reachableByOthers(temp) ? temp : fs::path("/tmp");
}

// A fresh directory under the system's temporary directory, removed with
// everything in it when it goes. Directories a test made unreadable are
// opened up first; files are left as they are (one may be a hard link to
// a file outside, such as a fixture). kReachable: mode 0755 under
// reachableTempDir(), for trees that another uid walks.
class ScratchDir {
 public:
  enum Reach { kPrivate, kReachable };
  explicit ScratchDir(Reach reach = kPrivate) {
    const fs::path base = reach == kReachable ? reachableTempDir() : fs::temp_directory_path();
    std::string pattern = (base / "id3sift-batch-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    if (reach == kReachable) ::chmod(path_.c_str(), 0755);
  }
  ~ScratchDir() {
    std::error_code ignored;
    openUp(path_);
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

 private:
  // Gives every directory below `dir` (links not followed) its owner's
  // permissions back, so that it can be emptied.
  static void openUp(const fs::path& dir) {
    ::chmod(dir.c_str(), 0700);
    std::error_code ignored;
    for (fs::directory_iterator it(dir, ignored), end; it != end; it.increment(ignored)) {
      if (it->symlink_status(ignored).type() == fs::file_type::directory) openUp(it->path());
    }
  }
  fs::path path_;
};

// A copy of id3sift-batch, mode 0755 in a 0755 ScratchDir(kReachable),
// made on first use and removed when the test program ends, so that any
// uid can run it wherever the build tree is. The copy still loads the
// system's shared libraries (SQLite) from where they are.
inline const std::string& reachableBatch() {
  struct Copy {
    Copy() {
      const fs::path path = dir / "id3sift-batch";
      std::error_code error;
      fs::copy_file(kBatch, path, error);
      if (!error) ::chmod(path.c_str(), 0755);
      program = error ? kBatch : path.string();
    }
    ScratchDir dir{ScratchDir::kReachable};
    std::string program;
  };
  static const Copy copy;
  return copy.program;
}

// Runs id3sift-batch; a run as another uid runs reachableBatch().
inline RunResult runBatch(const std::vector<std::string>& args, const RunOptions& options = {}) {
  std::vector<std::string> argv = {"id3sift-batch"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(options.uid >= 0 ? reachableBatch() : kBatch, argv, options);
}

// Why `uid` cannot run id3sift-batch here (empty when it can): the tests
// that need another uid skip with this reason.
inline std::string cannotRunAs(int uid) {
  if (::geteuid() != 0) return "needs root to run as uid " + std::to_string(uid);
  RunOptions probe;
  probe.uid = probe.gid = uid;
  const RunResult r = runBatch({"--version"}, probe);
  if (r.status == 0) return {};
  return "uid " + std::to_string(uid) + " cannot run " + reachableBatch() + " (exit " +
         std::to_string(r.status) + (r.err.empty() ? "" : ": " + r.err) + ")";
}

// The stdout of `id3sift PATH`, run in `workingDirectory` (empty: here).
inline std::string toolReport(const std::string& path, const std::string& workingDirectory = {}) {
  RunOptions options;
  options.workingDirectory = workingDirectory;
  return runProcess(kTool, {"id3sift", path}, options).out;
}

inline std::string expectedReports(const std::vector<std::string>& paths,
                                   const std::string& workingDirectory = {}) {
  std::string all;
  for (const std::string& path : paths) all += toolReport(path, workingDirectory);
  return all;
}

}  // namespace id3sift::testing
