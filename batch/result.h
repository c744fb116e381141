// Result: what a worker hands the writer for one Task: the bytes for each
// stream and, with an index, what the index must keep or forget.
#pragma once

#include <memory>
#include <string>

#include "index/index_row.h"

namespace id3sift::batch {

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
