// scan and scanFile of the public API: one ScanState on the stack per call,
// so calls on any number of threads share nothing.
#include <cerrno>

#include "id3sift/id3sift.h"
#include "lib/report_tags.h"
#include "scan/scan.h"
#include "scan/scan_path.h"

namespace id3sift {

using lib::tagsOf;
using report::collectReportLines;
using scanner::ScanPathOutcome;
using scanner::ScanState;
using scanner::kUnableToOpen;
using scanner::kUnableToRead;
using scanner::scanBytes;
using scanner::scanPath;

Tags scan(std::string_view bytes) {
  ScanState state;
  scanBytes(bytes, state);
  return tagsOf(collectReportLines(state));
}

Tags scanFile(const std::string& path) {
  // open(2) would take the name only up to the NUL: another file.
  if (path.find('\0') != std::string::npos) throw Error(Failure::OpenFile, kUnableToOpen, path, EINVAL);
  ScanState state;
  int errorNumber = 0;
  switch (scanPath(path.c_str(), state, errorNumber)) {
    case ScanPathOutcome::Scanned: break;
    case ScanPathOutcome::OpenFailed: throw Error(Failure::OpenFile, kUnableToOpen, path, errorNumber);
    case ScanPathOutcome::ReadFailed: throw Error(Failure::ReadFile, kUnableToRead, path, errorNumber);
  }
  return tagsOf(collectReportLines(state));
}

}  // namespace id3sift
