// runBatch: one whole run of id3sift-batch over parsed options, from the
// walk to the last byte written; returns the exit status (0 every file
// met was scanned, 1 something could not be opened, read or walked, 2 a
// run that could not go on: output that cannot be written, an unusable
// --files-from list or index, a tree deeper than the open-file limit).
//
// Threads: with jobs == 1 everything runs in the calling thread; else a
// walker thread and `jobs` workers feed the calling thread, which writes.
#pragma once

#include "batch/options.h"

namespace id3sift::batch {

int runBatch(const BatchOptions& options);

}  // namespace id3sift::batch
