// Test helpers for id3sift-batch: a scratch directory, files and trees in
// it, and runs of both programs as child processes.
//
// expectedReports(paths) is what id3sift-batch must print for those paths
// in that order: the concatenation of `id3sift PATH` for each, each run as
// its own process, so the tests compare the two programs, not a reading of
// the rules.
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

// A fresh directory under the system's temporary directory, removed with
// everything in it when it goes. Directories a test made unreadable are
// opened up first; files are left as they are (one may be a hard link to
// a file outside, such as a fixture).
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "id3sift-batch-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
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

inline RunResult runBatch(const std::vector<std::string>& args, const RunOptions& options = {}) {
  std::vector<std::string> argv = {"id3sift-batch"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(kBatch, argv, options);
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
