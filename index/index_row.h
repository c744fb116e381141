// IndexRow: one file's scan as the index stores it.
#pragma once

#include <string>

#include "report/report_lines.h"
#include "walk/file_key.h"

namespace id3sift::batch {

struct IndexRow {
  std::string path;  // absolute, as the walk built it
  std::string directory;
  FileKey key;
  ReportLines lines;
};

}  // namespace id3sift::batch
