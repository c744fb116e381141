// IndexRow: one file's scan as the index stores it (or, for a forget, only
// its directory and name); IndexMode: which run's rows it is.
#pragma once

#include <string>

#include "report/report_lines.h"
#include "walk/file_key.h"

namespace id3sift::index {

// Report runs keep report lines (table `files`), --parse runs keep one
// record each (table `parses`); a run in one mode neither reads nor
// deletes the other's rows.
enum class IndexMode { Report, Parse };

struct IndexRow {
  IndexMode mode = IndexMode::Report;
  std::string directory;  // absolute, no trailing "/" but for "/" itself
  std::string name;       // the entry in it
  walk::FileKey key;
  report::ReportLines lines;   // Report
  std::string record;  // Parse
  // Report: lines.userTexts as stored (index/user_text_json.h), made by
  // whoever hands the row on (a worker) so the writing thread need not,
  // lines.userTexts then emptied; empty when not made yet.
  std::string userTextsJson;
};

}  // namespace id3sift::index
