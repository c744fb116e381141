// FileScanner: one worker's means to turn a file into its part of a
// Segment. It owns the ScanState, the report record and the buffers it
// reuses from file to file, so a steady run allocates next to nothing.
//
// A file met in a walk is opened relative to its directory without
// blocking and scanned only if it is a regular file (a walk never reads a
// FIFO or a device, even one that took a regular file's place); anything
// else adds nothing. A file named as a PATH is opened by its path like
// `id3sift PATH` does. In Mode::List nothing is opened: a file met gives
// its path and listEnd (a PATH that does not exist, its error). Errors give the stderr line "id3sift-batch: PATH:
// REASON" and, in jsonl, an error record. Thread: the owning worker's.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "tree/change_mark.h"
#include "tree/run_options.h"
#include "tree/segment.h"
#include "io/file_source.h"
#include "io/output.h"
#include "report/report_lines.h"
#include "scan/scan_state.h"
#include "tag/tag_record.h"
#include "index/library_index.h"
#include "walk/failure.h"
#include "walk/fd_budget.h"
#include "walk/open_directory.h"

namespace id3sift::tree {

// With a library index: a file whose key matches its cached row is not
// opened; every other regular file's scan goes to the index.
struct IndexUse {
  bool enabled = false;
  std::string cwd;  // makes a PATH absolute
  // A change time at or after this may share its timestamp tick with a
  // later change that the key could not see; such a row is stored with
  // kUntrustedTime, so that the next run reads the file again.
  walk::FileTime trustedBefore;
  index::LibraryIndex* index = nullptr;
};

struct OutputStyle {
  Format format = Format::Report;
  Mode mode = Mode::Scan;
  bool carets = false;       // stdout is a terminal
  bool errorCarets = false;  // stderr is a terminal
  bool entries = false;      // results as data (Segment::entries), not text
  char listEnd = '\n';       // Mode::List: what ends each path ('\0' with -0)
  // --changes (with an index): a file whose entry is kept prints nothing;
  // one scanned anew is marked "added" or "changed", one whose entry goes
  // "removed" (with its entry's output).
  bool changes = false;
};

// Where the next output of a segment begins: its chunks, and the last
// one's size (a file's output goes to one chunk, the last one then).
struct OutputAt {
  std::size_t chunks = 0, size = 0;
};

class FileScanner {
 public:
  FileScanner(const OutputStyle& style, walk::FdBudget& budget, const IndexUse& index = {})
      : style_(style), budget_(budget), index_(index) {}

  // `name` in `directory`, printed as `path`; `cached` is its entry, if
  // any. With an index, the file's entry (kept, or made from its scan)
  // goes into `rows`; a file that cannot be read gets none.
  void walkedFile(const walk::OpenDirectory& directory, std::string_view path, const char* name,
                  const index::FileEntry* cached, Segment& segment, index::RunRows* rows);
  // A file named as a PATH; with an index its change goes into the segment.
  void namedFile(const std::string& path, const index::FileEntry* cached, Segment& segment);
  // --changes: the file at `path` whose entry `entry` goes, marked
  // "removed", with the output the entry keeps.
  void removedFile(std::string_view path, const index::FileEntry& entry, Segment& segment);
  // The line "id3sift-batch: TEXT" on standard error, at its place.
  void note(std::string_view text, Segment& segment) const;
  // A failure at `path` (also the walk's own: a directory, a loop, a link),
  // said by `reason` when given (by the errno's text otherwise).
  void failed(std::string_view path, walk::Failure failure, int errorNumber, Segment& segment,
              std::string_view reason = {}) const;

 private:
  // Mode::List: adds `path` and the style's listEnd.
  void listed(std::string_view path, Segment& segment) const;
  // Adds the report of a scan whose lines are in `lines`.
  void reported(std::string_view path, const report::ReportLines& lines, Segment& segment) const;
  // Whether the file `name` in `fd` is unchanged since `cached` was made.
  static bool unchanged(int fd, const char* name, const index::FileEntry& cached);
  // Opens and scans (or parses); info_ and lines_ describe the file
  // after a scan.
  // False when nothing was scanned (an error was added, or not regular).
  // With `keep` (its entry is to be made) and a JSON Lines run, a
  // regular file's record is not printed yet (printLater_): the caller
  // prints it from the entry.
  bool scan(int fd, const char* name, std::string_view path, bool walked, bool keep,
            Segment& segment);
  // Reads the open file's tags by their structure, into a report.
  bool parse(std::string_view path, Segment& segment);
  // Adds the report of the tags in record_.
  void reportedRecord(std::string_view path, Segment& segment);
  // Whether results go out as JSON Lines records that a stored record
  // gives (not as data, no caret notation).
  bool recordPrinted() const;
  // Adds the JSON Lines line of `record` (as an entry keeps it) for
  // `path`; false, adding nothing, when `record` is not one.
  bool printRecord(std::string_view path, std::string_view record, Segment& segment);
  // After a scan with printLater_: the record of the entry just made, or
  // should it not be one, the scan's output.
  void printMade(std::string_view path, Segment& segment);
  // Adds the report of an unchanged file from its entry: its stored
  // record copied for JSON Lines, else rebuilt from its data; false when
  // that does not decode, so the file is read.
  bool reuse(std::string_view path, const index::FileEntry& cached, Segment& segment);
  // The entry of the scan in info_ and lines_ (or the tags in record_),
  // named `name`, into entry_: each form formatted once.
  void makeEntry(std::string_view name);
  // The change for a named file at index path `path` (printed as
  // `printed`).
  void changeNamed(const std::string& path, bool store, Segment& segment,
                   std::string_view printed = {});
  // Marks the output added to `segment` since `at` as `kind`, for `path`.
  void mark(Segment& segment, OutputAt at, ChangeKind kind, std::string_view path) const;
  // walkedFile and namedFile with --changes.
  void walkedChange(const walk::OpenDirectory& directory, std::string_view path, const char* name,
                    const index::FileEntry* cached, Segment& segment, index::RunRows& rows);
  void namedChange(const std::string& path, const index::FileEntry* cached, Segment& segment);

  // Reports go through `out_` (its buffer reused) into a segment's chunk.
  class ChunkOutput final : public io::Output {
   public:
    explicit ChunkOutput(bool showControls) : io::Output(showControls) {}
    std::string* target = nullptr;

   protected:
    bool deliver(std::string_view bytes) override {
      target->append(bytes);
      return true;
    }
  };

  // A JSON Lines record printed for the path "" goes into an entry's
  // element, its path member left out on the way (index/index_row.h).
  class RecordOutput final : public io::Output {
   public:
    index::NewEntry* entry = nullptr;

   protected:
    bool deliver(std::string_view bytes) override {
      index::appendRecord(*entry, bytes);
      return true;
    }
  };

  OutputStyle style_;
  mutable ChunkOutput out_{style_.carets};
  mutable ChunkOutput jsonErrors_{false};
  walk::FdBudget& budget_;
  IndexUse index_;
  io::FileSource file_;
  scanner::ScanState state_;
  report::ReportLines lines_;
  report::ReportLines cachedLines_;  // a row's lines, for its report
  tag::TagRecord record_;
  struct stat info_ {};
  index::NewEntry entry_;
  RecordOutput recordOut_;  // into entry_.element
  bool printLater_ = false;  // the scanned file's record is printed from entry_
};

// strerror's text for `errorNumber`, from any thread.
std::string errorText(int errorNumber);

}  // namespace id3sift::tree
