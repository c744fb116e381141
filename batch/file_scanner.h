// FileScanner: one worker's means to turn a Task into a Result. It owns
// the ScanState, the report record and the buffers it reuses from file to
// file, so a steady run allocates next to nothing.
//
// A WalkedFile is opened relative to its directory without blocking and
// scanned only if it is a regular file (a walk never reads a FIFO or a
// device, even one that took a regular file's place); anything else gives
// an empty Result. A NamedFile is opened by its path like `id3sift PATH`
// does. Errors give the stderr line "id3sift-batch: PATH: REASON" and, in
// jsonl, an error record. Thread: the owning worker's.
#pragma once

#include <string>
#include <string_view>

#include "batch/options.h"
#include "batch/result.h"
#include "io/file_source.h"
#include "report/report_lines.h"
#include "scan/scan_state.h"
#include "tag/tag_record.h"
#include "walk/fd_budget.h"
#include "walk/task.h"

namespace id3sift::batch {

// With a library index: a file whose key matches its cached row is not
// opened; every other regular file's scan goes back as an IndexRow.
struct IndexUse {
  bool enabled = false;
  std::string cwd;  // makes a NamedFile's path absolute
  // A change time at or after this may share its timestamp tick with a
  // later change that the key could not see; such a row is stored with a
  // change time of -1, so that the next run reads the file again.
  std::int64_t trustedBeforeNs = 0;
};

struct OutputStyle {
  Format format = Format::Report;
  Mode mode = Mode::Scan;
  bool carets = false;       // stdout is a terminal
  bool errorCarets = false;  // stderr is a terminal
};

class FileScanner {
 public:
  FileScanner(const OutputStyle& style, FdBudget& budget, const IndexUse& index = {})
      : style_(style), budget_(budget), index_(index) {}

  // Handles `task`, letting go of its directory when done with it.
  // `reader`, with an index, reads rows for a Prefetch.
  Result process(Task& task, RowSource* reader = nullptr);

  // The result of a failure at `path` (also used for the walker's errors).
  Result failed(std::string_view path, Failure failure, int errorNumber) const;
  // The result of a scan whose lines are in `lines`.
  Result reported(std::string_view path, const ReportLines& lines) const;

 private:
  // The report from the task's cached row, when its file is unchanged.
  bool reuseCachedRow(const Task& task, Result& result);
  // Opens and scans (or parses) the task's file; info_ and lines_
  // describe it after.
  Result scan(Task& task);
  // Reads the open file's tags by their structure.
  Result parse(std::string_view path);
  std::string absolutePath(const Task& task) const;

  OutputStyle style_;
  FdBudget& budget_;
  IndexUse index_;
  FileSource file_;
  ScanState state_;
  ReportLines lines_;
  tag::TagRecord record_;
  struct stat info_ {};
};

// strerror's text for `errorNumber`, from any thread.
std::string errorText(int errorNumber);

}  // namespace id3sift::batch
