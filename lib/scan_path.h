// scanPath: the scan of the file at `path`, read as `id3sift PATH` reads
// it (lib/scan_api.cc opens, scans and closes it), into `state`, which must
// be freshly constructed; throws Error with id3sift's reason and the errno
// when the file cannot be opened or read (`state` is then not to be
// reported). The public scanFile is this as Tags; the id3sift program
// prints its report straight from the state. `path` is the C string
// open(2) takes (the program's argument as it is, no copy); scanFile
// refuses a name with a NUL before it gets here. Cost: one open, a few
// reads, one pass over at most 16 KiB. Any thread.
#pragma once

#include "scan/scan_state.h"

namespace id3sift {

void scanPath(const char* path, ScanState& state);

}  // namespace id3sift
