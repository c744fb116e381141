// scan and scanFile of the public API: one ScanState on the stack per call,
// so calls on any number of threads share nothing.
#include <cerrno>

#include "id3sift/id3sift.h"
#include "io/file_source.h"
#include "lib/report_tags.h"
#include "lib/scan_path.h"
#include "scan/scan.h"

namespace id3sift {
namespace {

constexpr const char* kUnableToOpen = "Unable to open file";
constexpr const char* kUnableToRead = "Unable to read file";

}  // namespace

Tags scan(std::string_view bytes) {
  ScanState state;
  scanBytes(bytes, state);
  return tagsOf(collectReportLines(state));
}

void scanPath(const char* path, ScanState& state) {
  FileSource file;
  if (!file.open(path)) {
    const int openError = errno;  // before the Error's strings are made
    throw Error(kUnableToOpen, path, openError);
  }
  const ScanOutcome outcome = scanFile(file, state);
  const int readError = file.error();
  file.close();
  if (outcome == ScanOutcome::ReadError) throw Error(kUnableToRead, path, readError);
}

Tags scanFile(const std::string& path) {
  // open(2) would take the name only up to the NUL: another file.
  if (path.find('\0') != std::string::npos) throw Error(kUnableToOpen, path, EINVAL);
  ScanState state;
  scanPath(path.c_str(), state);
  return tagsOf(collectReportLines(state));
}

}  // namespace id3sift
