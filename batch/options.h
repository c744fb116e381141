// The command line of id3sift-batch (getopt_long, GNU conventions).
//
// parseBatchCommand reads argv; `defaultJobs` is the -j value when none is
// given. A usage error carries its message (without the program prefix or
// the "Try ... --help" line, which the caller adds). Main thread only:
// getopt_long keeps its place in globals.
#pragma once

#include <string>
#include <vector>

namespace id3sift::batch {

enum class Format { Report, Jsonl };
// How a file is read: the byte scan id3sift does, or the tag by its
// structure (--parse).
enum class Mode { Scan, Parse };
enum class ProgressMode { Auto, On, Off };

inline constexpr int kMaxJobs = 1024;

struct BatchOptions {
  int jobs = 1;
  Format format = Format::Report;
  Mode mode = Mode::Scan;
  bool hidden = false;         // --hidden: names that begin with "." too
  bool allFiles = false;       // -a: every regular file, not only *.mp3
  bool follow = false;         // -L: symbolic links to directories too
  bool oneFileSystem = false;  // -x: no directory on another device than its PATH
  int maxDepth = -1;           // --max-depth; -1 for none
  std::vector<std::string> extensions;  // --ext, as given; none for mp3
  std::vector<std::string> excludes;    // --exclude globs, as given
  bool nullSeparated = false;  // -0: --files-from entries end with NUL
  ProgressMode progress = ProgressMode::Auto;
  std::vector<std::string> filesFrom;  // -T, in order; "-" is stdin
  std::string indexPath;               // --index; empty for none
  std::vector<std::string> paths;      // "." when none and no -T
};

enum class CommandKind { Run, Help, Version, UsageError };

struct BatchCommand {
  CommandKind kind = CommandKind::Run;
  BatchOptions options;
  std::string error;  // for UsageError
};

BatchCommand parseBatchCommand(int argc, char** argv, int defaultJobs);

}  // namespace id3sift::batch
