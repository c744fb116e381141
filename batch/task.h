// Task and Result: what the walker hands a worker, and what the worker
// hands the writer, one per file met (or per error the walker met).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "batch/cached_row.h"
#include "batch/directory_read.h"
#include "batch/file_key.h"
#include "batch/open_directory.h"
#include "report/report_lines.h"

namespace id3sift::batch {

// What went wrong, as the "error" of a JSON error record.
enum class Failure { None, OpenFile, ReadFile, ReadDirectory, Loop, DanglingLink };

std::string_view failureText(Failure failure);

enum class TaskKind {
  WalkedFile,  // met in a walk: opened in `directory`, scanned only if regular
  NamedFile,   // named by the user: opened by path, scanned whatever its type
  Error,       // met by the walker: `failure` with `errorNumber`
  Prefetch,    // a directory to read ahead of the walk; writes nothing
};

// A scan to store in the index.
struct IndexRow {
  std::string path;  // absolute, as the walk built it
  std::string directory;
  FileKey key;
  ReportLines lines;
};

struct Task {
  TaskKind kind = TaskKind::Error;
  std::string path;            // as printed: the argument, then "/" and names
  std::size_t nameOffset = 0;  // WalkedFile: path.substr(nameOffset) is the name
  std::shared_ptr<const OpenDirectory> directory;  // WalkedFile
  Failure failure = Failure::None;                 // Error
  int errorNumber = 0;                             // Error; 0 for a loop
  std::shared_ptr<DirectoryPrefetch> prefetch;     // Prefetch
  std::unique_ptr<CachedRow> cached;  // with an index: the file's row, if any

  const char* name() const { return path.c_str() + nameOffset; }
};

struct Result {
  std::string out;  // the bytes for standard output
  std::string err;  // a whole line for standard error, or empty
  bool scanned = false;
  bool failed = false;
  // With an index: a scan to store, or (for a failed scan) a path whose row
  // must go.
  std::unique_ptr<IndexRow> row;
  std::string forget;
};

}  // namespace id3sift::batch
