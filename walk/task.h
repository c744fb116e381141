// Task: what the walker hands a worker, one per file met (or per error
// the walker met, or directory to read ahead).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "walk/cached_row.h"
#include "walk/directory_read.h"
#include "walk/open_directory.h"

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

}  // namespace id3sift::batch
