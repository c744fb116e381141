// id3sift: prints the main ID3v2 frames of an MP3 file.
//
// The run: option test, then the scan of the file (scan/scan_path.h) and
// the report. Exit status 0 after a report, the usage text or the version
// line; 1 when the file cannot be opened or read, or when output cannot be
// written.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/options.h"
#include "cli/usage.h"
#include "io/fd_output.h"
#include "report/tag_report.h"
#include "scan/scan_path.h"

namespace id3sift::cli {

using io::FdOutput;
using report::printReport;
using scanner::ScanPathOutcome;
using scanner::ScanState;
using scanner::kUnableToOpen;
using scanner::kUnableToRead;
using scanner::scanPath;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;

// Flushes standard output and turns a failed write into a message on
// standard error. A reader that went away (EPIPE, seen only when SIGPIPE is
// ignored) ends the run quietly, as the default SIGPIPE would.
int finishReport(FdOutput& out, int status) {
  if (out.flush()) return status;
  if (out.error() != EPIPE) {
    FdOutput err(STDERR_FILENO, false);
    err.write("id3sift: Unable to write output: ");
    err.write(std::strerror(out.error()));
    err.endLine();
    err.flush();
  }
  return kExitFailure;
}

int scanAndReport(const char* path) {
  FdOutput out(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1);
  ScanState state;
  int errorNumber = 0;
  const ScanPathOutcome outcome = scanPath(path, state, errorNumber);
  if (outcome != ScanPathOutcome::Scanned) {
    out.write(outcome == ScanPathOutcome::OpenFailed ? kUnableToOpen : kUnableToRead);
    out.endLine();
    return finishReport(out, kExitFailure);
  }
  printReport(path, state, out);
  return finishReport(out, kExitOk);
}

int run(int argc, const char* const* argv) {
  const std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  const Command command = parseCommand(argc, argv);
  if (command == Command::Scan) return scanAndReport(argv[1]);

  FdOutput err(STDERR_FILENO, false);
  if (command == Command::Usage) {
    printUsage(program, err);
  } else {
    printVersion(err);
  }
  return err.flush() ? kExitOk : kExitFailure;
}

}  // namespace
}  // namespace id3sift::cli

int main(int argc, char** argv) { return id3sift::cli::run(argc, argv); }
