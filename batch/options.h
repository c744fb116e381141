// The command line of id3sift-batch (getopt_long, GNU conventions).
//
// parseBatchCommand reads argv; `defaultJobs` is the -j value when none is
// given. A usage error carries its message (without the program prefix or
// the "Try ... --help" line, which the caller adds). Main thread only:
// getopt_long keeps its place in globals.
#pragma once

#include <string>
#include <vector>

#include "tree/run_options.h"

namespace id3sift::batch {

enum class ProgressMode { Auto, On, Off };

// The run's own options (-j, --parse or --list, the walk's names, --index)
// are the engine's RunOptions; the rest says how the program reads and prints.
struct BatchOptions : tree::RunOptions {
  tree::Format format = tree::Format::Report;
  // -0: --files-from entries end with NUL, and so do --list's paths.
  bool nullSeparated = false;
  ProgressMode progress = ProgressMode::Auto;
  // --changes (with --index): only the files added, changed or removed
  // since the index last saw them, each marked.
  bool changes = false;
  std::vector<std::string> filesFrom;  // -T, in order; "-" is stdin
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
