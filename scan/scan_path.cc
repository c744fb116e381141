/*
 * Ties a file source to the scan and turns the failures of both into one outcome plus an errno.
 */
#include "scan/scan_path.h"

#include <cerrno>

#include "io/file_source.h"
#include "scan/scan.h"

namespace id3sift::scanner {

using io::FileSource;

ScanPathOutcome scanPath(const char* path, ScanState& state, int& errorNumber) {
  FileSource file;
  if (!file.open(path)) {
    errorNumber = errno;
    return ScanPathOutcome::OpenFailed;
  }
  const ScanOutcome outcome = scanFile(file, state);
  // Taken before close, so closing the file cannot disturb it.
  const int readError = file.error();
  file.close();
  if (outcome == ScanOutcome::ReadError) {
    errorNumber = readError;
    return ScanPathOutcome::ReadFailed;
  }
  return ScanPathOutcome::Scanned;
}

}  // namespace id3sift::scanner
