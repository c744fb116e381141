// scanPath: the report lines of the file at `path`, read as `id3sift PATH`
// reads it (lib/scan_api.cc opens, scans and closes it); throws Error with
// id3sift's reason and the errno when the file cannot be opened or read.
// The public scanFile is this as Tags; the id3sift program prints these
// lines itself, with no copy between. Cost: one ScanState (18 KiB) on the
// stack, one open, a few reads. Any thread.
#pragma once

#include <string>

#include "report/report_lines.h"

namespace id3sift {

ReportLines scanPath(const std::string& path);

}  // namespace id3sift
