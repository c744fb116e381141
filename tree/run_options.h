// RunOptions: what a run of the engine is asked to do, whichever front end
// asks (id3sift-batch's command line, the library's TreeOptions): how many
// workers, how a file is read, which names the walk takes and where the
// library index lives. Plain data; the caller fills it and the run reads it
// on the calling thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace id3sift::tree {

enum class Format { Report, Jsonl };
// How a file is read: the byte scan id3sift does, the tag by its
// structure (--parse), or not at all: List gives each file's path, as the
// walk would read it, without opening it (id3sift-batch --list; no index).
enum class Mode { Scan, Parse, List };

inline constexpr int kMaxJobs = 1024;

// The CPUs this process may run on (its affinity mask), 1 to kMaxJobs: the
// jobs of a run that names none. Any thread; one system call.
int availableCpus();

struct RunOptions {
  int jobs = 1;
  Mode mode = Mode::Scan;
  bool hidden = false;         // names that begin with "." too
  bool allFiles = false;       // every regular file, not only *.mp3
  bool follow = false;         // symbolic links to directories too
  bool oneFileSystem = false;  // no directory on another device than its PATH
  int maxDepth = -1;           // -1 for none
  std::vector<std::string> extensions;  // as given; none for mp3
  std::vector<std::string> excludes;    // globs, as given
  std::string indexPath;                // empty for none
};

// The usage error of a walk option that id3sift-batch refuses, without the
// program's prefix ("invalid pattern 'x' (it matches no name)"), or "" for
// one it takes. The command line checks each option as it comes; the
// library checks a whole RunOptions, in the command line's order: each
// extension, each exclude glob, the depth, then extensions with allFiles.
// Pure functions, any thread.
std::string extensionProblem(std::string_view extension);
std::string excludeProblem(std::string_view glob);
std::string walkOptionsProblem(const RunOptions& options);

}  // namespace id3sift::tree
