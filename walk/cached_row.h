// CachedRow: a file's row from the library index, its report good while
// the file's key matches; DirectoryRows: those of one directory, by name;
// RowSource: what the walk reads rows from. The walk declares what it
// needs of an index here, and index/ implements it, so that the walk never
// includes the index.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "report/report_lines.h"
#include "walk/file_key.h"

namespace id3sift::batch {

struct CachedRow {
  FileKey key;
  ReportLines lines;
};

using DirectoryRows = std::unordered_map<std::string, std::unique_ptr<CachedRow>>;

// Rows by absolute path (absolute_path.h). One thread at a time.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // The rows of the files directly in `directory`, by name. False (rows
  // empty) when the index cannot be read.
  virtual bool rowsIn(const std::string& directory, DirectoryRows& rows) = 0;
  // The row of `path`; null when there is none or on an error.
  virtual std::unique_ptr<CachedRow> rowOf(const std::string& path) = 0;
};

}  // namespace id3sift::batch
