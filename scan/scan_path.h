// scanPath: the scan of the file at `path`, read as `id3sift PATH` reads
// it (opened, scanned and closed here), into `state`, which must be freshly
// constructed. Returns Scanned, or OpenFailed / ReadFailed with the errno
// in `errorNumber` when the file cannot be opened or read (`state` is then
// not to be reported); kUnableToOpen and kUnableToRead are id3sift's words
// for those two. The library's scanFile turns them into its Error; the
// id3sift program prints its report straight from the state. `path` is the
// C string open(2) takes (the program's argument as it is, no copy). Cost:
// one open, a few reads, one pass over at most 16 KiB. Any thread.
#pragma once

#include "scan/scan_state.h"

namespace id3sift::scanner {

enum class ScanPathOutcome { Scanned, OpenFailed, ReadFailed };

inline constexpr const char* kUnableToOpen = "Unable to open file";
inline constexpr const char* kUnableToRead = "Unable to read file";

ScanPathOutcome scanPath(const char* path, ScanState& state, int& errorNumber);

}  // namespace id3sift::scanner
