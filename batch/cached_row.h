// CachedRow: a file's row from the library index, its report good while
// the file's key matches; DirectoryRows: those of one directory, by name.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "batch/file_key.h"
#include "report/report_lines.h"

namespace id3sift::batch {

struct CachedRow {
  FileKey key;
  ReportLines lines;
};

using DirectoryRows = std::unordered_map<std::string, std::unique_ptr<CachedRow>>;

}  // namespace id3sift::batch
