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

void scanPath(const std::string& path, ScanState& state) {
  // open(2) would take the name only up to the NUL: another file.
  if (path.find('\0') != std::string::npos) throw Error(kUnableToOpen, path, EINVAL);
  FileSource file;
  if (!file.open(path.c_str())) throw Error(kUnableToOpen, path, errno);
  const ScanOutcome outcome = scanFile(file, state);
  const int readError = file.error();
  file.close();
  if (outcome == ScanOutcome::ReadError) throw Error(kUnableToRead, path, readError);
}

Tags scanFile(const std::string& path) {
  ScanState state;
  scanPath(path, state);
  return tagsOf(collectReportLines(state));
}

}  // namespace id3sift
