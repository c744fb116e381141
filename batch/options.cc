/*
 * Turns argv into a BatchCommand in two steps. A getopt_long loop first stores each option as it
 * comes, and returns early at the first bad one or at help or version. The checks after the loop
 * then decide which options go together, so their order on the command line does not matter. What
 * is left in argv becomes the paths. Nothing is printed here: an error travels back in the
 * returned command.
 */
#include "batch/options.h"

#include <getopt.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

#include "tree/run_options.h"

namespace id3sift::batch {

using tree::Format;
using tree::Mode;
using tree::kMaxJobs;

namespace {

// Starts above every char value, so these codes cannot clash with the letters returned for short
// options.
enum LongOnly { kHidden = 256, kProgress, kNoProgress, kIndex, kExclude, kExt, kMaxDepth, kParse, kList,
                kChanges };

// An entry ending in a letter shares its case in parseBatchCommand with the short option; the
// all-zero entry ends the table for getopt_long.
constexpr option kLongOptions[] = {
    {"all-files", no_argument, nullptr, 'a'},
    {"follow", no_argument, nullptr, 'L'},
    {"hidden", no_argument, nullptr, kHidden},
    {"ext", required_argument, nullptr, kExt},
    {"exclude", required_argument, nullptr, kExclude},
    {"max-depth", required_argument, nullptr, kMaxDepth},
    {"one-file-system", no_argument, nullptr, 'x'},
    {"jobs", required_argument, nullptr, 'j'},
    {"format", required_argument, nullptr, 'f'},
    {"files-from", required_argument, nullptr, 'T'},
    {"null", no_argument, nullptr, '0'},
    {"index", required_argument, nullptr, kIndex},
    {"changes", no_argument, nullptr, kChanges},
    {"parse", no_argument, nullptr, kParse},
    {"list", no_argument, nullptr, kList},
    {"progress", no_argument, nullptr, kProgress},
    {"no-progress", no_argument, nullptr, kNoProgress},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number from `least` to `most`.
bool parseNumber(std::string_view text, int least, int most, int& number) {
  // from_chars takes no leading space or plus sign, and stop == end refuses trailing text, so
  // "+1", "3x" and "" all fail. A value that overflows int leaves `number` untouched, but one that
  // merely misses the range has already been stored, so callers must give up on false.
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  return error == std::errc() && stop == end && number >= least && number <= most;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

BatchCommand parseBatchCommand(int argc, char** argv, int defaultJobs) {
  BatchCommand command;
  BatchOptions& options = command.options;
  options.jobs = defaultJobs;
  auto usageError = [&](std::string message) {
    command.kind = CommandKind::UsageError;
    command.error = std::move(message);
    return command;
  };

  bool list = false, parse = false, formatGiven = false;
  opterr = 0;  // messages are ours, with a fixed program name
  optind = 0;  // a full reset, so a second parse starts afresh (tests)
  for (;;) {
    // The leading ':' makes a missing argument come back as ':' instead of '?', so it gets its own
    // message. GNU getopt_long also moves operands behind the options, so an option after a path
    // still counts unless POSIXLY_CORRECT is set.
    const int code = getopt_long(argc, argv, ":aLxj:f:T:0hv", kLongOptions, nullptr);
    if (code == -1) break;
    switch (code) {
      case 'a': options.allFiles = true; break;
      case 'L': options.follow = true; break;
      case 'x': options.oneFileSystem = true; break;
      case kExt:
        if (std::string problem = tree::extensionProblem(optarg); !problem.empty())
          return usageError(std::move(problem));
        options.extensions.emplace_back(optarg);
        break;
      case kExclude:
        if (std::string problem = tree::excludeProblem(optarg); !problem.empty())
          return usageError(std::move(problem));
        options.excludes.emplace_back(optarg);
        break;
      case kMaxDepth:
        if (!parseNumber(optarg, 0, INT_MAX, options.maxDepth))
          return usageError("invalid depth " + quoted(optarg) + " (0 or more)");
        break;
      case kHidden: options.hidden = true; break;
      case '0': options.nullSeparated = true; break;
      case kProgress: options.progress = ProgressMode::On; break;
      case kParse: parse = true; break;
      case kList: list = true; break;
      case kChanges: options.changes = true; break;
      case kNoProgress: options.progress = ProgressMode::Off; break;
      case 'T': options.filesFrom.emplace_back(optarg); break;
      case kIndex:
        // An empty name has to stop here, since the checks after the loop take an empty indexPath
        // to mean no index.
        if (*optarg == '\0') return usageError("--index needs a file name");
        options.indexPath = optarg;
        break;
      case 'j':
        if (!parseNumber(optarg, 1, kMaxJobs, options.jobs))
          return usageError("invalid number of jobs " + quoted(optarg) + " (1 to 1024)");
        break;
      case 'f':
        // Set even when the default is named, so that `-f report --list` is refused too.
        formatGiven = true;
        if (std::strcmp(optarg, "report") == 0) {
          options.format = Format::Report;
        } else if (std::strcmp(optarg, "jsonl") == 0) {
          options.format = Format::Jsonl;
        } else {
          return usageError("invalid format " + quoted(optarg) + " (report or jsonl)");
        }
        break;
      // Returns at once, so later arguments go unread: `-h --bogus` is help, while `--bogus -h` is
      // an error.
      case 'h': command.kind = CommandKind::Help; return command;
      case 'v': command.kind = CommandKind::Version; return command;
      case ':':
        // An argument can be missing only at the end of argv, so argv[optind - 1] is the option
        // itself: `--jobs` is quoted whole, `-aj` by its letter j.
        if (std::strncmp(argv[optind - 1], "--", 2) == 0)
          return usageError("option " + quoted(argv[optind - 1]) + " requires an argument");
        return usageError("option requires an argument -- " +
                          quoted(std::string(1, static_cast<char>(optopt))));
      default:
        if (std::strncmp(argv[optind - 1], "--", 2) == 0)
          return usageError("unrecognized option " + quoted(argv[optind - 1]));
        return usageError("invalid option -- " + quoted(std::string(1, static_cast<char>(optopt))));
    }
  }
  // --ext says which names to take, -a takes every name: one or the other.
  if (options.allFiles && !options.extensions.empty())
    return usageError("--ext and --all-files cannot be used together");
  // --list reads no file, so nothing that says how to read or keep one
  // goes with it.
  if (list) {
    if (parse) return usageError("--list and --parse cannot be used together");
    if (formatGiven) return usageError("--list and --format cannot be used together");
    // `--list --changes` needs no check of its own: with an index it fails here, without one at
    // the --changes check.
    if (!options.indexPath.empty()) return usageError("--list and --index cannot be used together");
    options.mode = Mode::List;
  } else if (parse) {
    options.mode = Mode::Parse;
  }
  // The changes are those since the index last saw the files.
  if (options.changes && options.indexPath.empty()) return usageError("--changes needs --index");
  // The loop has left optind at the first operand, past any "--".
  for (int i = optind; i < argc; ++i) options.paths.emplace_back(argv[i]);
  if (options.paths.empty() && options.filesFrom.empty()) options.paths.emplace_back(".");
  return command;
}

}  // namespace id3sift::batch
